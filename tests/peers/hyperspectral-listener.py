#!/usr/bin/env python3
# The hyperspectral camera's command port for the tests: listens on UDP
# 192.168.144.80:4460 (the namespace the test made holds that address on its
# loopback), parses every datagram as XML with Python's own parser and prints
# one JSON line per command: the image verb, the mission stamp and how far
# that stamp lies from this machine's UTC clock, in seconds.
import datetime
import json
import socket
import sys
import xml.etree.ElementTree as ElementTree

listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listener.bind(("192.168.144.80", 4460))
print(json.dumps({"event": "ready"}), flush=True)
while True:
    data, source = listener.recvfrom(65536)
    event = {"event": "command", "bytes": len(data)}
    try:
        root = ElementTree.fromstring(data)
        event["root"] = root.tag
        event["fields"] = {child.tag: child.text for child in root}
        mission = root.findtext("mission")
        if mission is not None:
            stamp = datetime.datetime.strptime(mission, "%Y%m%d%H%M%S")
            now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
            event["skew"] = abs((now - stamp).total_seconds())
    except (ElementTree.ParseError, ValueError) as error:
        event["error"] = str(error)
    print(json.dumps(event), flush=True)
    if event.get("fields", {}).get("image") == "stop":
        sys.exit(0)
