"""Holds a passive key grab on the X root window so another client's grab of the same
combination fails. Prints "grabbed" once the server accepted it, then sleeps until killed.

    python3 x_grab.py ctrl+shift+n
"""
import ctypes
import ctypes.util
import sys

MASKS = {"shift": 1 << 0, "ctrl": 1 << 2, "alt": 1 << 3, "super": 1 << 6}
LOCKS = (0, 1 << 1, 1 << 4, (1 << 1) | (1 << 4))  # none, Caps Lock, Num Lock, both

x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                       ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


def main():
    *mods, key = sys.argv[1].lower().split("+")
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open display")
    keycode = x.XKeysymToKeycode(display, x.XStringToKeysym(key.encode()))
    mask = sum(MASKS[m] for m in mods)
    for lock in LOCKS:
        x.XGrabKey(display, keycode, mask | lock, x.XDefaultRootWindow(display), 0, 1, 1)
    x.XSync(display, 0)
    print("grabbed", flush=True)
    sys.stdin.read()  # until the test closes our stdin or kills us


if __name__ == "__main__":
    main()
