#!/usr/bin/python3
"""An independent relay peer on Debian's python3-cryptography, written from
the relay's wire format alone (X25519, HKDF-SHA-256, AES-128-CBC with a zero
IV, a 16-byte HMAC-SHA-256 tag over the channel byte and the datagram).

  relay_peer.py READY_FILE RESULT_FILE listener PORT   plays a listener against
      a relaying side on 127.0.0.1:PORT, from 127.0.0.2
  relay_peer.py READY_FILE RESULT_FILE relaying        plays a relaying side on
      127.0.0.1 against a listener that sends to it first

The bound port goes to READY_FILE, what was seen to RESULT_FILE as JSON.
"""
import hashlib
import hmac
import json
import os
import socket
import struct
import sys
import time

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

LABEL = b"Sorvane Flight relay keys 1"
TAG = 16
DEADLINE = time.monotonic() + 60


def publish(path, port):
    with open(path + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(path + ".tmp", path)


def raw_public(key):
    return key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def derive(own_private, peer_public, relaying_public, listener_public, relaying_side):
    shared = own_private.exchange(X25519PublicKey.from_public_bytes(peer_public))
    material = HKDF(algorithm=hashes.SHA256(), length=96, salt=None,
                    info=LABEL + relaying_public + listener_public).derive(shared)
    down = (material[0:16], material[32:64])  # relaying side to listener
    up = (material[16:32], material[64:96])  # listener to relaying side
    return (down, up) if relaying_side else (up, down)  # (send, receive)


def tag(mac_key, channel, data):
    return hmac.new(mac_key, bytes([channel]) + data, hashlib.sha256).digest()[:TAG]


def cbc(key, data, encrypt):
    c = Cipher(algorithms.AES(key), modes.CBC(bytes(16)))
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def pad16(data):
    return data + bytes(-len(data) % 16)


def seal(keys, check, sequence, payload, channel=0):
    body = pad16(struct.pack("<HQH", check, sequence, len(payload)) + payload)
    datagram = b"\x03" + cbc(keys[0], body, True)
    return datagram + tag(keys[1], channel, datagram)


def open_sealed(keys, datagram, channel=0):
    """(check, sequence, payload) or None when the tag or the sizes fail."""
    if len(datagram) < 1 + 16 + TAG or (len(datagram) - 1 - TAG) % 16:
        return None
    if not hmac.compare_digest(tag(keys[1], channel, datagram[:-TAG]), datagram[-TAG:]):
        return None
    body = cbc(keys[0], datagram[1:-TAG], False)
    check, sequence, length = struct.unpack("<HQH", body[:12])
    if 12 + length > len(body):
        return None
    return check, sequence, body[12:12 + length]


def hello(own_public, send_keys, check, password, name, channel=0):
    body = pad16(struct.pack("<HQB", check, password, len(name)) + name)
    datagram = b"\x02" + own_public + cbc(send_keys[0], body, True)
    return datagram + tag(send_keys[1], channel, datagram)


def receive(sock, timeout=0.1):
    sock.settimeout(timeout)
    try:
        return sock.recvfrom(7000)
    except socket.timeout:
        return None, None


def play_listener(ready, port):
    """Known by a plain datagram, keyed by the announcement, hello, then five
    sealed payloads in order, the password echoed, one sealed packet back."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.2", 0))
    publish(ready, sock.getsockname()[1])
    relaying = ("127.0.0.1", port)
    private = X25519PrivateKey.generate()
    public = raw_public(private)
    check = 0x4D2
    keys = None
    password = 0
    payloads, statuses, last_sequence = [], 0, 0
    last_hello = 0
    echoed = False
    sent_back = False
    while time.monotonic() < DEADLINE:
        if keys is None:
            sock.sendto(b"\xfd\x00", relaying)
        elif (time.monotonic() - last_hello > 0.2 and not payloads) or (password and not echoed):
            sock.sendto(hello(public, keys[0], check, password, b"python listener"), relaying)
            last_hello = time.monotonic()
            echoed = password != 0
        data, _ = receive(sock)
        if data is None:
            continue
        if data[0] == 1 and len(data) == 33 and keys is None:
            keys = derive(private, data[1:], data[1:], public, False)
            continue
        if data[0] != 3 or keys is None:
            continue
        opened = open_sealed(keys[1], data)
        if opened is None or opened[0] != check or opened[1] <= last_sequence:
            continue
        last_sequence = opened[1]
        payload = opened[2]
        if payload[:1] == b"\x05":
            password = struct.unpack("<Q", payload[1:9])[0]
            echoed = False
        elif payload[:1] == b"\x06":
            statuses += 1
        else:
            payloads.append(payload.decode("latin-1"))
        if len(payloads) >= 5 and echoed and not sent_back:
            # A tampered copy first: it must be refused.
            good = seal(keys[0], check, 1, b"\xfdfrom python")
            bad = bytearray(good)
            bad[5] ^= 1
            sock.sendto(bytes(bad), relaying)
            sock.sendto(good, relaying)
            sent_back = True
            break
    return {"payloads": payloads, "password": password, "statuses": statuses, "sentBack": sent_back}


def play_relaying(ready):
    """Announces, checks the listener's hello, sends 1, 3, 2, the password and
    5, and opens the listener's sealed answer."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    publish(ready, sock.getsockname()[1])
    private = X25519PrivateKey.generate()
    public = raw_public(private)
    listener, keys, check, name = None, None, None, None
    answer = None
    sent = False
    last_announcement = 0
    while time.monotonic() < DEADLINE:
        if listener and keys is None and time.monotonic() - last_announcement > 0.2:
            sock.sendto(b"\x01" + public, listener)
            last_announcement = time.monotonic()
        data, source = receive(sock)
        if data is None:
            continue
        listener = listener or source
        if data[0] == 2 and len(data) >= 33 + 16 + TAG and keys is None:
            candidate = derive(private, data[1:33], public, data[1:33], True)
            datagram = data[:-TAG]
            if not hmac.compare_digest(tag(candidate[1][1], 0, datagram), data[-TAG:]):
                continue
            body = cbc(candidate[1][0], data[33:-TAG], False)
            check, _, length = struct.unpack("<HQB", body[:11])
            name = body[11:11 + length].decode("latin-1")
            keys = candidate
        if keys is not None and not sent:
            for sequence, payload in ((1, b"\xfdp1"), (3, b"\xfdp3"), (2, b"\xfdp2"),
                                      (4, b"\x05" + struct.pack("<Q", 0x1122334455667788)), (5, b"\xfdp5")):
                sock.sendto(seal(keys[0], check, sequence, payload), listener)
            sent = True
            continue
        if keys is not None and data[0] == 3:
            opened = open_sealed(keys[1], data)
            if opened and opened[0] == check:
                answer = opened[2].decode("latin-1")
                break
    return {"name": name, "answer": answer}


def main():
    ready, result_path, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    result = play_listener(ready, int(sys.argv[4])) if mode == "listener" else play_relaying(ready)
    with open(result_path + ".tmp", "w") as f:
        json.dump(result, f)
    os.rename(result_path + ".tmp", result_path)


main()
