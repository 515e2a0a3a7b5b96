"""Mission files made and read by Python's csv module for the mission tests.

usage: mission_csv.py read FILE        prints each row's cell count and cells
       mission_csv.py write FILE KIND  writes a file of the kind:
  crlf       our own columns, CRLF lines (csv's default) and a UTF-8 BOM
  reordered  columns in another order with extra unknown columns and blanks
  short      LAT, LNG, ALT headers only
"""
import csv
import sys

mode, path = sys.argv[1:3]
if mode == "read":
    with open(path, newline="", encoding="utf-8") as f:
        for row in csv.reader(f):
            print(len(row), "|".join(row))
    sys.exit(0)

kind = sys.argv[3]
rows = []
if kind == "crlf":
    rows.append(["Waypoint Latitude", "Waypoint Longitude", "Waypoint Altitude (m above reference)",
                 "Ignite Previous Segment", "Cruise Speed (m/s)"])
    rows.append(["45.0100000", "10.0100000", "50.5", "0", "7.5"])
    rows.append(["45.0110000", "10.0110000", "60", "1", ""])
    rows.append(["45.0120000", "10.0120000", "70", "1", ""])
    with open(path, "w", newline="", encoding="utf-8-sig") as f:
        csv.writer(f).writerows(rows)
elif kind == "reordered":
    rows.append(["Notes", "Geofence Lng", "WP Alt", "Geofence Lat", "WP Lng", "WP Lat", "Snap Alt AGL"])
    rows.append(["first", "10.02", " 40 ", "45.02", "10.001", "45.001", "35"])
    rows.append(["", "10.03", "41", "45.02", "10.002", "45.002", ""])
    rows.append(["", "10.03", "", "45.03", "", "", ""])
    with open(path, "w", newline="", encoding="utf-8") as f:
        csv.writer(f).writerows(rows)
elif kind == "short":
    rows.append(["LAT", "LNG", "ALT"])
    rows.append(["45", "10", "50"])
    with open(path, "w", newline="", encoding="utf-8") as f:
        csv.writer(f).writerows(rows)
