# An HTTP/1.1 server for the download tests, on loopback, over TLS when a
# certificate and key are given. The path names the response.
#   http_fixture.py <ready-file> [<cert> <key>]
import functools
import os
import socket
import ssl
import struct
import sys
import threading
import time

connections = 0
lock = threading.Lock()


def publish(port):
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, sys.argv[1])


@functools.lru_cache(maxsize=8)
def body_bytes(n, seed=0):
    # (i * 7 + seed) mod 251 repeats every 251 bytes. Kept, so a large body
    # is built once and not again for every client that times it.
    period = bytes((i * 7 + seed) % 251 for i in range(251))
    return (period * (n // 251 + 1))[:n]


def abort(conn):
    # An abrupt end: a reset, without close_notify.
    try:
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    conn.close()


def close_without_notify(conn):
    # An orderly TCP close (FIN) with no TLS close_notify before it.
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    conn.close()


def close_cleanly(conn):
    if isinstance(conn, ssl.SSLSocket):
        try:
            conn = conn.unwrap()
        except (OSError, ssl.SSLError):
            pass
    conn.close()


def respond(conn, method, path, head):
    """Answers one request; returns False when the connection is over."""
    if path.startswith("/length/"):
        n = int(path.split("/")[2])
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nLast-Modified: Tue, 01 Jul 2025 10:00:00 GMT\r\n\r\n" % n)
        conn.sendall(body_bytes(n))
        return True
    if path.startswith("/pieces/"):
        n = int(path.split("/")[2])
        data = body_bytes(n)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % n)
        for i in range(0, n, 1000):
            conn.sendall(data[i:i + 1000])
            time.sleep(0.005)
        return True
    if path.startswith("/chunked/"):
        n = int(path.split("/")[2])
        data = body_bytes(n, 3)
        conn.sendall(b"HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n")
        at = 0
        size = 1
        while at < n:
            piece = data[at:at + size]
            conn.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
            at += len(piece)
            size = size * 3 + 1
        time.sleep(0.05)
        conn.sendall(b"0\r\n\r\n")
        return True
    if path == "/chunk-extension":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a;name=value\r\n" + body_bytes(26) + b"\r\n0\r\n\r\n")
        return True
    if path == "/chunk-huge":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffe\r\nabc")
        time.sleep(2)
        return False
    if path == "/chunk-over-maximum":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n100000\r\nabc")
        time.sleep(2)
        return False
    if path.startswith("/no-length/"):
        n = int(path.split("/")[2])
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + body_bytes(n))
        close_cleanly(conn)
        return False
    if path.startswith("/no-length-cut/"):
        n = int(path.split("/")[2])
        conn.sendall(b"HTTP/1.1 200 OK\r\n\r\n" + body_bytes(n))
        time.sleep(0.05)
        abort(conn)
        return False
    if path.startswith("/status/"):
        code = int(path.split("/")[2])
        conn.sendall(b"HTTP/1.1 %d Whatever\r\nContent-Length: 9\r\n\r\nnot found" % code)
        return True
    if path == "/truncated":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body_bytes(500))
        time.sleep(0.05)
        abort(conn)
        return False
    # Responses whose framing is broken, one fault each.
    broken = {
        "/broken/two-lengths": b"Content-Length: 10\r\nContent-Length: 5\r\n\r\n" + body_bytes(10),
        "/broken/length-not-a-number": b"Content-Length: 10abc\r\n\r\n" + body_bytes(10),
        "/broken/length-negative": b"Content-Length: -1\r\n\r\n" + body_bytes(10),
        "/broken/chunk-size": b"Transfer-Encoding: chunked\r\n\r\n5zz\r\nhello\r\n0\r\n\r\n",
        "/broken/chunk-end": b"Transfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n",
    }
    if path in broken:
        conn.sendall(b"HTTP/1.1 200 OK\r\n" + broken[path])
        time.sleep(2)
        return False
    if path.startswith("/interim/"):
        n = int(path.split("/")[2])
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        time.sleep(0.02)
        conn.sendall(b"HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
                     b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % n + body_bytes(n))
        return True
    # The TCP connection ends without close_notify: in a body of known length,
    # in a body without length, before any answer.
    if path == "/fin/length":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body_bytes(500))
        time.sleep(0.05)
        close_without_notify(conn)
        return False
    if path.startswith("/fin/no-length/"):
        n = int(path.split("/")[3])
        conn.sendall(b"HTTP/1.1 200 OK\r\n\r\n" + body_bytes(n))
        time.sleep(0.05)
        close_without_notify(conn)
        return False
    if path == "/fin/before-answer":
        close_without_notify(conn)
        return False
    # A whole answer, then the session kept open ends a moment later, as a
    # server's keep-alive time-out does: with or without close_notify.
    if path.startswith("/idle-close/"):
        n = int(path.split("/")[3])
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % n + body_bytes(n))
        time.sleep(0.1)
        if path.split("/")[2] == "notify":
            close_cleanly(conn)
        else:
            close_without_notify(conn)
        return False
    if path == "/stall":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body_bytes(500))
        time.sleep(30)
        return False
    if path == "/silent":
        time.sleep(30)
        return False
    if path == "/echo":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(head) + head)
        return True
    if path.startswith("/close/"):
        n = int(path.split("/")[2])
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % n + body_bytes(n))
        time.sleep(0.05)
        close_cleanly(conn)
        return False
    if path == "/downloads/svflight/latest/":
        page = (b'<!DOCTYPE html>\n<html><head><title>Sorvane Flight downloads</title></head><body><ul>\n'
                b'<li><a href="https://downloads.example.com/svflight/Sorvane%20Flight_3.9.0.exe">3.9.0</a></li>\n'
                b'<li><a href="https://downloads.example.com/svflight/Sorvane%20Flight%5f3.9.1.exe">3.9.1</a></li>\n'
                b'<li><a href="https://downloads.example.com/svflight/Sorvane%20Flight_3.9.2.msi">msi</a></li>\n'
                b'</ul></body></html>\n')
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n" % len(page) + page)
        return True
    if path == "/connections":
        with lock:
            text = b"%d" % connections
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(text) + text)
        return True
    conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
    return True


def serve(conn, context):
    buffered = b""
    try:
        if context:
            conn = context.wrap_socket(conn, server_side=True)
        while True:
            while b"\r\n\r\n" not in buffered:
                data = conn.recv(65536)
                if not data:
                    return
                buffered += data
            head, buffered = buffered.split(b"\r\n\r\n", 1)
            parts = head.split(b"\r\n")[0].split(b" ")
            path = parts[1].decode().split("?")[0]
            if not respond(conn, parts[0].decode(), path, head + b"\r\n\r\n"):
                return
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    global connections
    context = None
    if len(sys.argv) > 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    publish(listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        with lock:
            connections += 1
        threading.Thread(target=serve, args=(conn, context), daemon=True).start()


main()
