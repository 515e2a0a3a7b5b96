# An HTTPS tile server for the tile tests, on loopback: serves the files of a
# folder by path, and on chosen paths a 404, an HTML page with status 200, or
# a body that stalls. Every request line and its headers go to a log file.
#   tile_server.py <ready-file> <cert> <key> <folder> <log>
import os
import socket
import ssl
import sys
import threading
import time

ready, cert, key, folder, log_path = sys.argv[1:6]
log_lock = threading.Lock()


def publish(port):
    tmp = ready + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, ready)


def log(text):
    with log_lock:
        with open(log_path, "a") as f:
            f.write(text)


def answer(conn, status, body, content_type="application/octet-stream"):
    head = "HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (status, content_type, len(body))
    conn.sendall(head.encode() + body)


def serve(conn):
    buffer = b""
    try:
        while True:
            while b"\r\n\r\n" not in buffer:
                data = conn.recv(65536)
                if not data:
                    return
                buffer += data
            head, buffer = buffer.split(b"\r\n\r\n", 1)
            lines = head.decode("latin-1").split("\r\n")
            log("\n".join(lines) + "\n\n")
            path = lines[0].split(" ")[1].split("?")[0]
            if path.startswith("/missing/"):
                answer(conn, "404 Not Found", b"not here", "text/plain")
            elif path.startswith("/html/"):
                answer(conn, "200 OK", b"<html><body>Sign in</body></html>", "text/html")
            elif path.startswith("/stall/"):
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n\x89P")
                time.sleep(120)
                return
            else:
                local = os.path.normpath(os.path.join(folder, path.lstrip("/")))
                if not local.startswith(folder) or not os.path.isfile(local):
                    answer(conn, "404 Not Found", b"not here", "text/plain")
                else:
                    with open(local, "rb") as f:
                        answer(conn, "200 OK", f.read())
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
publish(listener.getsockname()[1])
while True:
    raw, _ = listener.accept()
    try:
        conn = context.wrap_socket(raw, server_side=True)
    except (OSError, ssl.SSLError):
        raw.close()
        continue
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
