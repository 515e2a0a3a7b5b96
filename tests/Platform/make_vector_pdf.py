"""Writes a small vector PDF for the page-rendering tests: two pages of
filled and stroked paths and Helvetica text, the first turned by /Rotate 90.
Usage: make_vector_pdf.py <output.pdf>"""
import sys

K = 0.5523  # control-point factor of a quarter circle


def circle(cx, cy, r):
    k = r * K
    return (f"{cx + r} {cy} m {cx + r} {cy + k} {cx + k} {cy + r} {cx} {cy + r} c "
            f"{cx - k} {cy + r} {cx - r} {cy + k} {cx - r} {cy} c "
            f"{cx - r} {cy - k} {cx - k} {cy - r} {cx} {cy - r} c "
            f"{cx + k} {cy - r} {cx + r} {cy - k} {cx + r} {cy} c f\n")


page1 = ("0.9 0.95 1 rg 0 0 300 200 re f\n"
         "0.8 0.1 0.1 rg 20 20 120 70 re f\n"
         "0.1 0.5 0.2 rg " + circle(210, 120, 50) +
         "0 0 0.6 RG 4 w 10 190 m 290 10 l S\n"
         "BT /F1 24 Tf 0 0 0 rg 30 140 Td (Sorvane 123) Tj ET\n")
page2 = ("0.2 0.2 0.2 rg 50 50 512 692 re f\n"
         "1 0.8 0 rg " + circle(306, 396, 200) +
         "BT /F1 40 Tf 0 0 0 rg 150 700 Td (Second page) Tj ET\n")

objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Rotate 90 "
    "/Resources << /Font << /F1 5 0 R >> >> /Contents 6 0 R >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
    "/Resources << /Font << /F1 5 0 R >> >> /Contents 7 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    f"<< /Length {len(page1)} >>\nstream\n{page1}endstream",
    f"<< /Length {len(page2)} >>\nstream\n{page2}endstream",
]

out = bytearray(b"%PDF-1.4\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += f"{number} 0 obj\n{body}\nendobj\n".encode("latin-1")
xref = len(out)
out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
for offset in offsets:
    out += f"{offset:010d} 00000 n \n".encode()
out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
with open(sys.argv[1], "wb") as f:
    f.write(out)
