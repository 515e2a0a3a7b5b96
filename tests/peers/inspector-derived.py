#!/usr/bin/python3
"""The inspector's derived lines as independent libraries compute them.

Reads one JSON object a line on standard input, answers one a line:
  {"gimbal": [w, x, y, z]}  -> {"yaw": .., "pitch": .., "roll": ..}: the
      attitude of a north-east-down quaternion as aerospace yaw, pitch and
      roll in degrees (scipy's Rotation, intrinsic Z-Y-X).
  {"remoteId": t}           -> {"date": "Y/M/D H:MM:SS"}: t seconds after
      2019-01-01 00:00:00 UTC shown with the machine's local offset as it is
      now (the process's TZ), by datetime.
"""
import datetime
import json
import sys

from scipy.spatial.transform import Rotation


def gimbal(q):
    w, x, y, z = q
    yaw, pitch, roll = Rotation.from_quat([x, y, z, w]).as_euler("ZYX", degrees=True)
    return {"yaw": yaw, "pitch": pitch, "roll": roll}


def remote_id(t):
    offset = datetime.datetime.now().astimezone().utcoffset()
    epoch = datetime.datetime(2019, 1, 1, tzinfo=datetime.timezone.utc)
    shown = (epoch + datetime.timedelta(seconds=t) + offset).replace(tzinfo=None)
    return {"date": f"{shown.year}/{shown.month}/{shown.day} {shown.hour}:{shown.minute:02d}:{shown.second:02d}"}


for line in sys.stdin:
    request = json.loads(line)
    if "gimbal" in request:
        answer = gimbal(request["gimbal"])
    else:
        answer = remote_id(request["remoteId"])
    print(json.dumps(answer), flush=True)
