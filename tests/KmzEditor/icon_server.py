# HTTPS server of marker images for the overlay loader tests, on loopback.
#   icon_server.py <ready-file> <cert> <key> <folder> <log-file>
# GET /<name> answers the folder's file <name> (404 when there is none) after
# a short pause, so that requests overlap; every GET path is appended to the
# log with the number of requests in flight when it arrived.
import os
import socket
import ssl
import sys
import threading
import time

lock = threading.Lock()
in_flight = 0


def publish(port):
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, sys.argv[1])


def serve(conn, context):
    global in_flight
    try:
        conn = context.wrap_socket(conn, server_side=True)
        buffered = b""
        while True:
            while b"\r\n\r\n" not in buffered:
                data = conn.recv(65536)
                if not data:
                    return
                buffered += data
            head, buffered = buffered.split(b"\r\n\r\n", 1)
            path = head.split(b"\r\n")[0].split(b" ")[1].decode()
            with lock:
                in_flight += 1
                with open(sys.argv[5], "a") as log:
                    log.write("%s %d\n" % (path, in_flight))
            time.sleep(0.2)
            name = os.path.basename(path)
            full = os.path.join(sys.argv[4], name)
            if name and os.path.isfile(full):
                body = open(full, "rb").read()
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
            else:
                conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            with lock:
                in_flight -= 1
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    publish(listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, context), daemon=True).start()


main()
