// The maker's payload protocol, written from its published tables and shared
// by the peers that speak it: start byte 0xB7, length of the whole packet,
// sequence, 1, type, body, then sum2 and sum1 over every byte XORed with
// 0xB7. Nothing here uses the system's own code.
'use strict';

function check(bytes) {
  let sum1 = 0;
  let sum2 = 0;
  for (const b of bytes) {
    sum1 = (sum1 + (b ^ 0xB7)) % 255;
    sum2 = (sum2 + sum1) % 255;
  }
  return [sum2, sum1];
}

// A packet builder with its own sequence counter.
function packetWriter() {
  let sequence = 0;
  return (type, body) => {
    const head = Buffer.from([0xB7, body.length + 7, sequence++ & 255, 1, type]);
    const bytes = Buffer.concat([head, body]);
    return Buffer.concat([bytes, Buffer.from(check(bytes))]);
  };
}

// Cuts packets out of a stream of chunks; a damaged one is skipped a byte at
// a time. onPacket gets {type, seq, body (Buffer)}, onDamaged nothing.
function packetReader(onPacket, onDamaged) {
  let held = Buffer.alloc(0);
  return (data) => {
    held = Buffer.concat([held, data]);
    for (;;) {
      const at = held.indexOf(0xB7);
      if (at < 0) {
        held = Buffer.alloc(0);
        return;
      }
      held = held.subarray(at);
      if (held.length < 2) return;
      const length = held[1];
      if (length < 7) {
        held = held.subarray(1);
        continue;
      }
      if (held.length < length) return;
      const [sum2, sum1] = check(held.subarray(0, length - 2));
      if (sum2 !== held[length - 2] || sum1 !== held[length - 1]) {
        if (onDamaged) onDamaged();
        held = held.subarray(1);
        continue;
      }
      onPacket({ type: held[4], seq: held[2], body: held.subarray(5, length - 2) });
      held = held.subarray(length);
    }
  };
}

// The packets of one carrier (an ENCAPSULATED_DATA payload) on their own.
function packetsIn(bytes) {
  const found = [];
  packetReader((p) => found.push(p))(bytes);
  return found;
}

module.exports = { check, packetWriter, packetReader, packetsIn };
