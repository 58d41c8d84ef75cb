// Regenerates tests/unit/data/url_cases.json: each input with the serialisation Node's URL gives
// it (href), or null when Node refuses it. Run: node tools/gen-url-cases.mjs
import { writeFileSync } from 'node:fs';

const inputs = [
  // join links as the system hands them over
  'zolt://join/AbC', 'zolt://join/', 'zolt://join', 'ZOLT://join/AbC', 'Zolt://join/x', 'zolt://JOIN/AbC',
  'zolt://Join/AbC', 'zolt://join/a b', 'zolt://join/a%20b', 'zolt://join/ä', 'zolt://join/😀',
  'zolt://join/a\tb', 'zolt://join/a\nb', 'zolt://join/a\rb', '  zolt://join/x  ', '\u0001zolt://join/x\u001f',
  'zolt://join/a\u0001b', 'zolt://join/a\u007fb', 'zolt://join/"<>`{}|^', 'zolt://join/x?q=1 2&a="\'#f g`<',
  'zolt://join/../x', 'zolt://join/./x', 'zolt://join/a/../b', 'zolt://join/a/%2e%2E/b', 'zolt://join/a/.',
  'zolt://join/a/..', 'zolt://join/a\\b', 'zolt://join/%zz', 'zolt://join/~!$&\'()*+,;=:@',
  'zolt://join/x#', 'zolt://join/x?', 'zolt://join?x', 'zolt://join#x',
  // other hosts, authority forms
  'zolt://other/x', 'zolt://', 'zolt:///x', 'zolt:////x', 'zolt://u:p@join/x', 'zolt://u@join/x',
  'zolt://@join/x', 'zolt://a@b@join/x', 'zolt://u:p:q@join/', 'zolt://@/x', 'zolt://u@/x',
  'zolt://join:80/x', 'zolt://join:0065535/x', 'zolt://join:65536/x', 'zolt://join:/x', 'zolt://join:x/',
  'zolt://jo in/x', 'zolt://jo%20in/x', 'zolt://jo<in/x', 'zolt://jo^in/', 'zolt://jo|in/', 'zolt://jo%in/',
  'zolt://jöin/x', 'zolt://J\u00d6IN/x', 'zolt://jo\u0001in/x', 'zolt://jo\u007fin/x', 'zolt://a\\b/c',
  'zolt://[::1]/x', 'zolt://[::1]:8/x', 'zolt://[0:0:0:0:0:0:0:1]/', 'zolt://[1:0:0:2:0:0:0:3]/',
  'zolt://[1::2:0:0]/', 'zolt://[::ffff:192.168.0.1]/', 'zolt://[::1/x', 'zolt://[::1]x/', 'zolt://[:::1]/',
  'zolt://[1:2:3:4:5:6:7:8:9]/', 'zolt://[fe80::1%25eth0]/', 'zolt://[ABCD::EF]/', 'zolt://[1::2::3]/',
  'zolt://[::1.2.3]/', 'zolt://[::01.2.3.4]/', 'zolt://[::256.2.3.4]/', 'zolt://[1:2:3:4:5:6:7::]/',
  // without authority
  'zolt:join', 'zolt:join/AbC', 'zolt:/join/AbC', 'zolt:', 'zolt:a b', 'zolt:a\u0001b', 'zolt:ä?ö#ü',
  'zolt:/.//x', 'zolt:/..//x', 'zolt:/a/../../b', 'zolt:%', 'zolt:a b ', 'zolt:a  #f',
  // schemes
  'zolt+x://join/a', 'z.o-l+t:x', '1zolt://join/x', 'zo lt://join/x', 'zolt', '', ' ', '://join/x',
  'zolt;x://join', 'zölt://join/x', 'join/AbC',
  // special schemes: only whether they parse matters here
  'http://example.com/a b', 'http://exa mple.com/', 'http://', 'http:///x', 'http://EXAMPLE.com:80/',
  'https://example.com:443/x?y z\'', 'http://u:p@h:8080/p', 'http://1.2.3.4/', 'http://0x7f.1/',
  'http://256.1.1.1/', 'http://1.2.3.4.5/', 'http://999999999999/', 'http://a%41.com/', 'http://a%zz.com/',
  'http://a%25.com/', 'http://[::1]/', 'http://[::1', 'http:\\\\h\\p', 'http:h/p', 'ws://h', 'ftp://h:21/',
  'http://h:65536/', 'http://h/%2e/./x/../y', 'http://h?', 'http://@h/', 'http://u@/', 'http://a.b.c./',
  'file:///C:/x', 'file://C|/x', 'file:C:/x/../..', 'file://localhost/x', 'file://host/x', 'file:x',
  'file:', 'file://h h/', 'file:///a/../../b', 'FILE://X/',
];

const cases = inputs.map((input) => {
  try {
    return { input, href: new URL(input).href };
  } catch {
    return { input, href: null };
  }
});
const target = new URL('../tests/unit/data/url_cases.json', import.meta.url);
writeFileSync(target, '[\n' + cases.map((c) => JSON.stringify(c)).join(',\n') + '\n]\n');
console.log(`url cases: ${cases.length} (node ${process.version})`);
