# The elevation server of the manager tests, over HTTPS on loopback:
#   srtm_server.py <ready-file> <cert> <key> <tile folder> <user> <password>
# GET /elevation_maps/srtm/west|east/<name> answers the folder's <name> (401
# without the right Basic credentials, 404 when the folder lacks it); every
# request is appended to requests.log in the folder as
# "<path> <authorised>".
import base64
import http.server
import os
import ssl
import sys

ready, cert, key, folder, user, password = sys.argv[1:7]
expected = "Basic " + base64.b64encode((user + ":" + password).encode()).decode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body, kind="application/zip"):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        authorised = self.headers.get("Authorization") == expected
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write("%s %d\n" % (self.path, authorised))
        if not authorised:
            return self.answer(401, b"unauthorised", "text/plain")
        parts = self.path.split("/")
        if len(parts) != 5 or parts[1:3] != ["elevation_maps", "srtm"] or parts[3] not in ("west", "east"):
            return self.answer(404, b"no such path", "text/plain")
        name = parts[4]
        path = os.path.join(folder, name)
        if "/" in name or not os.path.isfile(path):
            return self.answer(404, b"no such tile", "text/plain")
        with open(path, "rb") as f:
            self.answer(200, f.read())


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
tmp = ready + ".tmp"
with open(tmp, "w") as f:
    f.write(str(server.server_address[1]))
os.rename(tmp, ready)
server.serve_forever()
