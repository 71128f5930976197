// The independent side of the bridge's tests: npm's sparkplug-payload decodes what the broker
// delivered and encodes the commands sent to the bridge.
//   node sparkplug_codec.js decode < CAPTURE     lines "TOPIC HEX" (mosquitto_sub -F '%t %x')
//                                                become JSON lines {topic, seq, timestamp, metrics}
//   node sparkplug_codec.js encode JSON          a payload (as sparkplug-payload takes it), raw bytes
// Integers of 64 bits are given as numbers when they are safe, else as decimal strings.
'use strict';
const path = require('path');
const modules = process.env.SPARKPLUG_MODULES || path.join(__dirname, 'node_modules');
const sparkplug = require(path.join(modules, 'sparkplug-payload')).get('spBv1.0');
const readline = require('readline');

function plain(value) {
  if (value && typeof value === 'object' && typeof value.low === 'number' && typeof value.high === 'number') {
    const text = value.toString();
    const n = Number(text);
    return Number.isSafeInteger(n) ? n : text;
  }
  if (Array.isArray(value)) return value.map(plain);
  if (value && typeof value === 'object' && !(value instanceof Uint8Array)) {
    const out = {};
    for (const key of Object.keys(value)) out[key] = plain(value[key]);
    return out;
  }
  return value;
}

if (process.argv[2] === 'decode') {
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    const space = line.lastIndexOf(' ');
    if (space < 0) return;
    const topic = line.slice(0, space);
    const bytes = Buffer.from(line.slice(space + 1), 'hex');
    let payload;
    try {
      payload = plain(sparkplug.decodePayload(bytes));
    } catch (e) {
      console.log(JSON.stringify({ topic, error: String(e) }));
      return;
    }
    const metrics = (payload.metrics || []).map((m) => {
      const out = { name: m.name, alias: m.alias, type: m.type, value: m.value, timestamp: m.timestamp };
      // The library gives a metric marked null as the value null (it keeps no flag of its own).
      if (m.value === null) out.isNull = true;
      if (m.isHistorical) out.isHistorical = true;
      if (m.properties) {
        out.properties = {};
        for (const key of Object.keys(m.properties)) out.properties[key] = m.properties[key].value;
      }
      return out;
    });
    console.log(JSON.stringify({ topic, seq: payload.seq, timestamp: payload.timestamp, metrics }));
  });
} else if (process.argv[2] === 'encode') {
  const payload = JSON.parse(process.argv[3]);
  process.stdout.write(Buffer.from(sparkplug.encodePayload(payload)));
} else {
  console.error('usage: sparkplug_codec.js decode|encode JSON');
  process.exit(64);
}
