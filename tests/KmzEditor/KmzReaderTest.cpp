// The KMZ overlay reader over archives made by python3's zipfile and Info-ZIP,
// with icons drawn by PIL: decoded pixels equal PIL's, names found without
// regard to case, unsafe names and oversized entries refused.
#include <cstring>

#include "OverlayTestSupport.h"

namespace {

// Writes the archives and PIL's own decodes of the icons into the folder.
void makeArchives(const ScratchFolder& folder) {
  // The fixture document asks for seven icons, one per style, so each icon outcome has its own
  // marker. The last two archives are patched after writing: offset 24 of a central directory
  // record holds the uncompressed size, so stored-mismatch.kmz claims seven bytes more than it
  // stores and huge-doc.kmz claims 1,500,000,000. A failed ASSERT here only leaves this helper,
  // not the calling test, which is why the tests check again that the files they read are not
  // empty or have the expected size.
  ASSERT_EQ(folder.python(R"PY(
import io, struct, zipfile
from PIL import Image
png = Image.new("RGBA", (16, 8))
for y in range(8):
    for x in range(16):
        png.putpixel((x, y), (x * 16, y * 32, 255 - x * 8, 40 + x * y))
png.save("icon.png")
open("icon.rgba", "wb").write(png.tobytes())
jpg = Image.new("RGB", (24, 16))
for y in range(16):
    for x in range(24):
        jpg.putpixel((x, y), (x * 10, y * 15, 128))
jpg.save("icon.jpg", quality=95, subsampling=0)
open("icon.jpg.rgba", "wb").write(Image.open("icon.jpg").convert("RGBA").tobytes())
def style(name, href):
    return '<Style id="%s"><IconStyle><Icon><href>%s</href></Icon></IconStyle></Style>' % (name, href)
def mark(name, style, lon):
    return ('<Placemark><name>%s</name><styleUrl>#%s</styleUrl><Point><coordinates>%f,10</coordinates></Point>'
            '</Placemark>' % (name, style, lon))
kml = ('<kml><Document>' + style("a", "Files/Icon.PNG") + style("b", "files/photo.jpg") +
       style("c", "files/missing.png") + style("d", "http://example.invalid/i.png") + style("e", "../evil.png") +
       style("f", "files/notes.txt") + style("g", "files/icon.png") +
       mark("A", "a", 1) + mark("B", "b", 2) + mark("C", "c", 3) + mark("D", "d", 4) + mark("E", "e", 5) +
       mark("F", "f", 6) + mark("G", "g", 7) + '</Document></kml>')
open("doc.kml", "w").write(kml)
def archive(path, method, extra=()):
    with zipfile.ZipFile(path, "w", method) as z:
        z.writestr("readme.txt", "not the document")
        z.writestr("doc.kml", kml)
        z.write("icon.png", "files/icon.png")
        z.write("icon.jpg", "files/photo.jpg")
        z.writestr("files/notes.txt", "text")
        z.writestr("../evil.png", open("icon.png", "rb").read())
        for name, data in extra:
            z.writestr(name, data)
archive("deflated.kmz", zipfile.ZIP_DEFLATED)
archive("stored.kmz", zipfile.ZIP_STORED)
with zipfile.ZipFile("nodoc.kmz", "w") as z:
    z.write("icon.png", "icon.png")
with zipfile.ZipFile("unsafe.kmz", "w") as z:
    z.writestr("../doc.kml", kml)
    z.writestr("/abs.kml", kml)
with zipfile.ZipFile("bomb.kmz", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("doc.kml", '<kml>' + style("a", "big.png") + mark("A", "a", 1) + '</kml>')
    z.writestr("big.png", bytes(30000000))
with zipfile.ZipFile("stored-mismatch.kmz", "w") as z:
    z.writestr("doc.kml", kml)
data = bytearray(open("stored-mismatch.kmz", "rb").read())
central = data.find(b"PK\x01\x02")
struct.pack_into("<I", data, central + 24, len(kml) + 7)
open("stored-mismatch.kmz", "wb").write(data)
with zipfile.ZipFile("huge-doc.kmz", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("doc.kml", kml)
data = bytearray(open("huge-doc.kmz", "rb").read())
central = data.find(b"PK\x01\x02")
struct.pack_into("<I", data, central + 24, 1500000000)
open("huge-doc.kmz", "wb").write(data)
)PY"),
            0);
  // Zipping from inside z keeps the entry names relative, as in files/icon.png. The steps are
  // joined with &&, so a failure in one of them gives a nonzero status. These archives leave out
  // files/notes.txt, which changes the last icon problem from an unsupported type to a missing
  // file.
  ASSERT_EQ(folder.run("mkdir z && cp doc.kml z/ && mkdir z/files && cp icon.png z/files/icon.png && "
                       "cp icon.jpg z/files/photo.jpg && cd z && zip -q -0 ../zip0.kmz doc.kml files/icon.png "
                       "files/photo.jpg && zip -q -9 ../zip9.kmz doc.kml files/icon.png files/photo.jpg && "
                       "zip -q -Z bzip2 ../bzip2.kmz doc.kml"),
            0);
}

// Compares the href exactly, case included, because the document names one image both as
// Files/Icon.PNG and as files/icon.png and the tests must tell the two records apart. The pointer
// leads into the overlay's own array, so it must not outlive the overlay.
const OverlayIcon* iconNamed(VectorOverlay* o, const char* href) {
  for (i32 i = 0; i < o->iconCount; ++i) {
    if (str(o->icons[i].href) == href) return &o->icons[i];
  }
  return nullptr;
}

// Runs the same checks on a deflated and a stored archive, so both ways of unpacking must give
// identical icons.
TEST(KmzReader, IconsDecodeIntoThePoolAsPilSeesThem) {
  ScratchFolder folder;
  makeArchives(folder);
  std::vector<u8> png = folder.read("icon.rgba"), jpg = folder.read("icon.jpg.rgba");
  for (const char* archive : {"deflated.kmz", "stored.kmz"}) {
    SCOPED_TRACE(archive);
    std::vector<u8> bytes = folder.read(archive);
    OverlayBox o;
    clearVectorOverlay(o.o);
    // An empty result string means success. Problems with single icons do not fail the parse; they
    // go to the icon's state and the overlay's warning.
    EXPECT_EQ(str(parseKmz(bytes.data(), bytes.size(), o.o)), "");
    // A marker is kept even when its icon cannot be loaded, so all seven placemarks count although
    // only three icons decode.
    EXPECT_EQ(o->markerCount, 7);
    // The archive stores this image as files/icon.png, so finding it loaded proves that the lookup
    // ignores case while the record keeps the document's spelling.
    const OverlayIcon* a = iconNamed(o.o, "Files/Icon.PNG");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->state, (u32)OverlayIconLoaded);
    EXPECT_EQ(a->width, 16u);
    EXPECT_EQ(a->height, 8u);
    // The size check guards the memcmp below: with an empty reference file a comparison of zero
    // bytes would pass.
    ASSERT_EQ(png.size(), 16u * 8 * 4);
    // The offset counts pixels, not bytes: each pool element is one four-byte RGBA pixel, so 16 x
    // 8 pixels cover the 512 bytes compared here.
    EXPECT_EQ(memcmp(o->iconPixels + a->pixelOffset, png.data(), png.size()), 0);
    const OverlayIcon* b = iconNamed(o.o, "files/photo.jpg");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->state, (u32)OverlayIconLoaded);
    // Ties the decoded dimensions to the reference, 24 x 16 x 4 = 1536 bytes, so the loop below
    // cannot run past the icon's pixels.
    ASSERT_EQ(jpg.size(), (size_t)b->width * b->height * 4);
    const u8* ours = (const u8*)(o->iconPixels + b->pixelOffset);
    i64 difference = 0;
    // Sums the absolute difference of every channel byte, alpha included. With 1536 bytes the
    // limit below allows a total of 1536, an average of one step per byte.
    for (size_t i = 0; i < jpg.size(); ++i) difference += std::abs((int)ours[i] - (int)jpg[i]);
    EXPECT_LE((f64)difference / (f64)jpg.size(), 1.0);  // decoders may round the inverse DCT apart
    // The same image under another reference decodes again after the first.
    const OverlayIcon* g = iconNamed(o.o, "files/icon.png");
    ASSERT_TRUE(g);
    // Icons are packed in the order in which they decode: 128 pixels for the PNG and 384 for the
    // JPEG put the third icon at 512. The pool then ends at 640, so the icons that failed took no
    // room.
    EXPECT_EQ(g->pixelOffset, (u64)(16 * 8 + 24 * 16));
    EXPECT_EQ(o->iconPixelCount, 2 * 16 * 8 + 24 * 16);
    // The entry ../evil.png really is in the archive under that very name, so NotFound shows a
    // refusal and not mere absence. The web address stays Pending because parseKmz does not
    // resolve it from the archive.
    struct {
      const char* href;
      u32 state;
    } const states[] = {
        {"files/missing.png", OverlayIconNotFound},
        {"http://example.invalid/i.png", OverlayIconPending},
        {"../evil.png", OverlayIconNotFound},
        {"files/notes.txt", OverlayIconUnsupportedType},
    };
    for (const auto& s : states) {
      const OverlayIcon* icon = iconNamed(o.o, s.href);
      ASSERT_TRUE(icon) << s.href;
      EXPECT_EQ(icon->state, s.state) << s.href;
    }
    // The last icon problem is the one shown.
    EXPECT_EQ(str(o->warning), "files/notes.txt is an unsupported file type (should be png or jpeg/jpg)");
  }
}

TEST(KmzReader, ArchivesOfEveryKind) {
  ScratchFolder folder;
  makeArchives(folder);
  // The result is the text parseKmz returns, while the warning is left in the overlay. A failure
  // can still leave markers behind: in bomb.kmz the document is read before its icon, so its one
  // marker remains when big.png is refused. That image's 30,000,000 bytes are below the 256 MB
  // budget, so another limit stops it.
  struct Case {
    const char* archive;
    const char* result;
    i32 markers;
    const char* warning;
  } cases[] = {
      {"zip0.kmz", "", 7, "Could not find files/notes.txt in the .kmz"},
      {"zip9.kmz", "", 7, "Could not find files/notes.txt in the .kmz"},
      {"bzip2.kmz", "Unsupported compression method: 12", 0, ""},
      {"nodoc.kmz", "The file holds nothing that can be drawn", 0, ""},
      {"unsafe.kmz", "The file holds nothing that can be drawn", 0, ""},
      {"bomb.kmz", "Failed to allocate 30000000 bytes of memory for decompressing big.png", 1, ""},
      {"stored-mismatch.kmz", "Compressed data length from header does not match length of deflated data", 0, ""},
      {"huge-doc.kmz", "doc.kml would make the .kmz decompress to more than the 256.0 MB allowed", 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<u8> bytes = folder.read(c.archive);
    // An archive that was never made would read as empty; stopping here keeps that from looking
    // like a reader error.
    ASSERT_FALSE(bytes.empty()) << c.archive;
    OverlayBox o;
    clearVectorOverlay(o.o);
    EXPECT_EQ(str(parseKmz(bytes.data(), bytes.size(), o.o)), c.result) << c.archive;
    EXPECT_EQ(o->markerCount, c.markers) << c.archive;
    EXPECT_EQ(str(o->warning), c.warning) << c.archive;
  }
}

// One budget for everything a .kmz decompresses: a document of 300 MB of
// spaces is refused before it is inflated, and so are documents that links
// repeat until together they pass it. Past the 32 documents a .kmz reads,
// the pilot is told how many linked documents were left out.
TEST(KmzReader, WhatAKmzInflatesAndLinksIsBounded) {
  ScratchFolder folder;
  // The spaces helper cuts the closing tags off a document, streams the padding in chunks of
  // 1,000,000 bytes and puts the tags back, so the XML stays well formed and the big text is never
  // held in memory whole.
  ASSERT_EQ(folder.python(R"PY(
import zipfile
def point(name, lon):
    return "<Placemark><name>%s</name><Point><coordinates>%d,10</coordinates></Point></Placemark>" % (name, lon)
def link(href):
    return "<NetworkLink><Link><href>%s</href></Link></NetworkLink>" % href
def kml(body):
    return '<kml xmlns="http://www.opengis.net/kml/2.2"><Document>' + body + "</Document></kml>"
def spaces(z, name, megabytes, body=""):
    info = zipfile.ZipInfo(name)
    info.compress_type = zipfile.ZIP_DEFLATED
    with z.open(info, "w") as f:
        f.write(kml(body)[:-len("</Document></kml>")].encode())
        chunk = b" " * 1000000
        for _ in range(megabytes):
            f.write(chunk)
        f.write(b"</Document></kml>")
def deflated(name):
    return zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED)
with deflated("spaces.kmz") as z:
    spaces(z, "doc.kml", 300)
with deflated("linked-spaces.kmz") as z:
    z.writestr("doc.kml", kml("".join(link("layer%d.kml" % i) for i in range(14))))
    for i in range(14):
        spaces(z, "layer%d.kml" % i, 20, point("P%d" % i, i))
with deflated("forty-links.kmz") as z:
    z.writestr("doc.kml", kml(point("doc", 0) + "".join(link("layer%d.kml" % i) for i in range(40)) +
                              link("layer39.kml")))
    for i in range(40):
        z.writestr("layer%d.kml" % i, kml(point("L%d" % i, i) + link("layer%d.kml" % ((i + 1) % 40))))
)PY"),
            0);
  // Twelve layers of 20,000,000 bytes make 240 million and fit; the thirteenth, layer12.kml, would
  // make 260 million, so the twelve markers read before it remain. In forty-links.kmz the document
  // and 31 layers fill the 32 places, leaving 40 - 31 = 9. The repeated link to layer39.kml and
  // the links between layers do not raise that number, since it counts documents and not links.
  struct Case {
    const char* archive;
    const char* result;
    i32 markers;
    const char* warning;
  } cases[] = {
      {"spaces.kmz", "doc.kml would make the .kmz decompress to more than the 256.0 MB allowed", 0, ""},
      {"linked-spaces.kmz", "layer12.kml would make the .kmz decompress to more than the 256.0 MB allowed", 12, ""},
      {"forty-links.kmz", "", 32, "9 linked documents were left out: a .kmz is read up to 32 documents"},
  };
  for (const Case& c : cases) {
    std::vector<u8> bytes = folder.read(c.archive);
    ASSERT_FALSE(bytes.empty()) << c.archive;
    OverlayBox o;
    clearVectorOverlay(o.o);
    EXPECT_EQ(str(parseKmz(bytes.data(), bytes.size(), o.o)), c.result) << c.archive;
    EXPECT_EQ(o->markerCount, c.markers) << c.archive;
    EXPECT_EQ(str(o->warning), c.warning) << c.archive;
  }
}

// Bytes that are no ZIP archive at all say so, whatever they hold; an
// archive cut short is still read as one.
TEST(KmzReader, FilesThatAreNoArchiveSaySo) {
  ScratchFolder folder;
  makeArchives(folder);
  std::vector<u8> random(20000);
  // A fixed seed gives the same bytes in every run. The unsigned multiplication wraps by design,
  // and the top byte is taken because the low bits of such a generator repeat after short periods.
  u32 seed = 99;
  for (u8& b : random) {
    seed = seed * 1664525 + 1013904223;
    b = (u8)(seed >> 24);
  }
  std::string text = "this is not an archive";
  // A ZIP keeps its central directory at the end, so the first half of this archive has lost it.
  // The expected error names an entry, which shows that the remaining bytes were still read as an
  // archive.
  std::vector<u8> archive = folder.read("deflated.kmz");
  // The empty case passes a length of zero, and data() of an empty vector may be null, so parseKmz
  // must accept that pair.
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    const char* result;
  } cases[] = {
      {"20 KB of random bytes", random, "The file is not a KMZ (ZIP) archive"},
      {"text", std::vector<u8>(text.begin(), text.end()), "The file is not a KMZ (ZIP) archive"},
      {"nothing", {}, "The file is not a KMZ (ZIP) archive"},
      {"an archive cut in half", std::vector<u8>(archive.begin(), archive.begin() + (long)archive.size() / 2),
       "Could not find data for files/photo.jpg"},
  };
  for (const Case& c : cases) {
    OverlayBox o;
    clearVectorOverlay(o.o);
    EXPECT_EQ(str(parseKmz(c.bytes.data(), c.bytes.size(), o.o)), c.result) << c.name;
  }
}

// OGR's LIBKML driver writes a doc.kml that only links its layer inside the
// archive; links are followed within the archive, relative to the linking
// document, each entry once, never to a web address or out of the archive.
TEST(KmzReader, NetworkLinksInsideTheArchiveAreFollowed) {
  ScratchFolder folder;
  // The polygon's ring repeats its first corner at the end, leaving three distinct corners, hence
  // the single triangle expected below.
  folder.write("in.geojson",
               R"({"type": "FeatureCollection", "features": [)"
               R"({"type": "Feature", "properties": {"Name": "peak"},)"
               R"( "geometry": {"type": "Point", "coordinates": [8, 47]}},)"
               R"({"type": "Feature", "properties": {"Name": "field"}, "geometry": {"type": "Polygon",)"
               R"( "coordinates": [[[9, 46], [9.5, 46], [9.5, 46.5], [9, 46]]]}}]})");
  ASSERT_EQ(folder.run("ogr2ogr -f LIBKML ogr.kmz in.geojson"), 0);
  // b.kml lies at the root so that a link to /b.kml or ../b.kml that was wrongly cut down to b.kml
  // would show up as a marker B. The link ../c.kml is allowed because it starts in layers/ and so
  // stays inside the archive. The links back to doc.kml form a cycle that must end.
  ASSERT_EQ(folder.python(R"PY(
import zipfile
def link(href):
    return "<NetworkLink><Link><href>%s</href></Link></NetworkLink>" % href
def point(name, lon):
    return "<Placemark><name>%s</name><Point><coordinates>%d,10</coordinates></Point></Placemark>" % (name, lon)
def kml(body):
    return '<kml xmlns="http://www.opengis.net/kml/2.2"><Document>' + body + "</Document></kml>"
with zipfile.ZipFile("links.kmz", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("doc.kml", kml(link("layers/a.kml") + link("http://example.invalid/b.kml") +
                              link("./layers/../layers/a.kml") + link("doc.kml") + link("/b.kml") +
                              link("../b.kml") + link("layers/missing.kml")))
    z.writestr("layers/a.kml", kml(point("A", 1) + link("../c.kml")))
    z.writestr("b.kml", kml(point("B", 2)))
    z.writestr("c.kml", kml(point("C", 3) + link("doc.kml")))
with zipfile.ZipFile("web-only.kmz", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("doc.kml", kml(link("https://example.invalid/layer.kml")))
)PY"),
            0);

  std::vector<u8> ogr = folder.read("ogr.kmz");
  // One record serves all three archives, so it is cleared before each parse.
  OverlayBox o;
  clearVectorOverlay(o.o);
  EXPECT_EQ(str(parseKmz(ogr.data(), ogr.size(), o.o)), "");
  ASSERT_EQ(o->markerCount, 1);
  EXPECT_EQ(str(o->markers[0].name), "peak");
  EXPECT_EQ(o->triangleCount, 1);

  std::vector<u8> links = folder.read("links.kmz");
  clearVectorOverlay(o.o);
  EXPECT_EQ(str(parseKmz(links.data(), links.size(), o.o)), "");
  // A appears once despite two spellings of its path, and C is reached only through A. The missing
  // layer and the refused links do not turn the result into an error.
  ASSERT_EQ(o->markerCount, 2);
  EXPECT_EQ(str(o->markers[0].name), "A");
  EXPECT_EQ(str(o->markers[1].name), "C");

  std::vector<u8> web = folder.read("web-only.kmz");
  clearVectorOverlay(o.o);
  // A link that is not followed counts as no content, so this document fails like an empty one.
  EXPECT_EQ(str(parseKmz(web.data(), web.size(), o.o)), "The file holds nothing that can be drawn");
}

}  // namespace
