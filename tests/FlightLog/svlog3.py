#!/usr/bin/python3
"""An independent reader and writer of ".svlog3" flight logs for the tests.

A file is a run of entries: u8 type, i64 time (Unix ms), u16 payload length,
the payload, u16 check value, all little-endian; the check value is the
CRC-16/MCRF4XX of the payload followed by the type byte. This module shares
no code with the program; its CRC is crcmod's.

  svlog3.py check FILE        every byte must belong to a valid entry; prints a
                              JSON summary (entries, types, first/last time)
  svlog3.py dump FILE         one JSON line per entry found by a byte-wise
                              resynchronising scan (offset, type, time, payload hex)
  svlog3.py write OUT         JSON lines on standard input ({"type","time",
                              "payload": hex}, or {"raw": hex}) become the file
  svlog3.py scan FILE         a resynchronising scan with the check value of
                              every entry (the benchmarks' peer); prints
                              "entries skipped"
  svlog3.py frames FILE       that scan, walking the MAVLink framing of every
                              datagram entry too (the viewer's opening peer)
  svlog3.py header FILE       the first Header entry's fields as JSON
  svlog3.py positions FILE    "time lat lon" (1e-7 degrees) of every
                              GLOBAL_POSITION_INT in the incoming datagrams
"""
import json
import struct
import sys

import crcmod.predefined

crc16 = crcmod.predefined.mkCrcFun('crc-16-mcrf4xx')

FRAMING = 11
OVERHEAD = 13


def check_value(entry_type, payload):
    return crc16(bytes(payload) + bytes([entry_type & 0xFF]))


def entry(entry_type, time, payload=b''):
    payload = bytes(payload)
    return (struct.pack('<BqH', entry_type, time, len(payload)) + payload +
            struct.pack('<H', check_value(entry_type, payload)))


def entry_at(data, at):
    """(type, time, payload, end) of a valid entry at the offset, or None."""
    if at + OVERHEAD > len(data):
        return None
    entry_type, time, length = struct.unpack_from('<BqH', data, at)
    end = at + OVERHEAD + length
    if end > len(data):
        return None
    payload = data[at + FRAMING:at + FRAMING + length]
    if struct.unpack_from('<H', data, end - 2)[0] != check_value(entry_type, payload):
        return None
    return entry_type, time, payload, end


def scan(data):
    """Every valid entry, resynchronising one byte at a time over damage."""
    found = []
    skipped = 0
    at = 0
    while at < len(data):
        got = entry_at(data, at)
        if got is None:
            at += 1
            skipped += 1
            continue
        entry_type, time, payload, end = got
        found.append({'offset': at, 'type': entry_type, 'time': time, 'payload': payload})
        at = end
    return found, skipped


def strict(data):
    """The entries of a file that must be whole; raises at the first fault."""
    found = []
    at = 0
    while at < len(data):
        got = entry_at(data, at)
        if got is None:
            raise ValueError('no valid entry at offset %d of %d' % (at, len(data)))
        entry_type, time, payload, end = got
        found.append({'offset': at, 'type': entry_type, 'time': time, 'payload': payload})
        at = end
    return found


def read_str8(payload, at):
    if at >= len(payload):
        return None, at
    n = payload[at]
    text = payload[at + 1:at + 1 + n]
    return text.decode('utf-8', 'replace'), at + 1 + n


def header_fields(payload):
    fields = {}
    if len(payload) >= 4:
        fields['shift'], fields['version'] = struct.unpack_from('<hH', payload, 0)
    at = 4
    for name in ('appVersion', 'appName'):
        fields[name], at = read_str8(payload, at)
    if at < len(payload):
        fields['os'] = payload[at]
        at += 1
    for name in ('release', 'incremental', 'manufacturer', 'device'):
        fields[name], at = read_str8(payload, at)
    if fields.get('os') == 1 and at + 4 <= len(payload):
        at += 4
    if at + 8 <= len(payload):
        fields['installationId'] = payload[at:at + 8].hex()
        at += 8
    if at + 8 <= len(payload):
        fields['compiled'] = struct.unpack_from('<q', payload, at)[0]
        at += 8
    fields['commit'], at = read_str8(payload, at)
    fields['length'] = len(payload)
    return fields


def mavlink_messages(datagram):
    """(message id, payload) of each MAVLink 1 or 2 frame of a datagram; the
    check values are not examined (the log's own check value covers them)."""
    at = 0
    while at + 8 <= len(datagram):
        if datagram[at] == 0xFD:
            length = datagram[at + 1]
            msgid = datagram[at + 7] | datagram[at + 8] << 8 | datagram[at + 9] << 16
            payload = datagram[at + 10:at + 10 + length]
            at += 12 + length + (13 if datagram[at + 2] & 1 else 0)
        elif datagram[at] == 0xFE:
            length = datagram[at + 1]
            msgid = datagram[at + 5]
            payload = datagram[at + 6:at + 6 + length]
            at += 8 + length
        else:
            at += 1
            continue
        yield msgid, payload


def main():
    command, path = sys.argv[1], sys.argv[2]
    if command == 'write':
        out = bytearray()
        for line in sys.stdin:
            if not line.strip():
                continue
            e = json.loads(line)
            if 'raw' in e:
                out += bytes.fromhex(e['raw'])
            else:
                out += entry(e['type'], e['time'], bytes.fromhex(e.get('payload', '')))
        with open(path, 'wb') as f:
            f.write(out)
        return
    with open(path, 'rb') as f:
        data = f.read()
    if command == 'check':
        found = strict(data)
        types = {}
        for e in found:
            types[str(e['type'])] = types.get(str(e['type']), 0) + 1
        print(json.dumps({'entries': len(found), 'bytes': len(data), 'types': types,
                          'first': found[0]['time'] if found else 0,
                          'last': found[-1]['time'] if found else 0}))
    elif command == 'dump':
        found, skipped = scan(data)
        for e in found:
            print(json.dumps({'offset': e['offset'], 'type': e['type'], 'time': e['time'],
                              'payload': e['payload'].hex()}))
        print(json.dumps({'skipped': skipped}))
    elif command == 'frames':
        # Every entry, and every MAVLink frame of the datagram entries (types
        # 0 to 6), counted by message id.
        found, skipped = scan(data)
        counts = {}
        for e in found:
            if e['type'] <= 6:
                for msgid, _ in mavlink_messages(e['payload']):
                    counts[msgid] = counts.get(msgid, 0) + 1
        print(json.dumps({'entries': len(found), 'skipped': skipped, 'messages': sum(counts.values())}))
    elif command == 'scan':
        found, skipped = scan(data)
        print(len(found), skipped)
    elif command == 'positions':
        for e in strict(data):
            if e['type'] != 1:
                continue
            for msgid, payload in mavlink_messages(e['payload']):
                if msgid == 33:
                    payload = payload + bytes(28 - min(len(payload), 28))
                    lat, lon = struct.unpack_from('<ii', payload, 4)
                    print(e['time'], lat, lon)
    elif command == 'header':
        for e in strict(data):
            if e['type'] == 7:
                print(json.dumps(header_fields(e['payload'])))
                return
        print('{}')
    else:
        raise SystemExit('unknown command ' + command)


if __name__ == '__main__':
    main()
