/*
 * Checks the XML tokenizer in two ways: against token lines written out by hand, and against the
 * output of a Python script run on the same documents. A parser is made over a document's bytes,
 * then readNextXmlToken is called until it gives XmlEnd, whose error is empty when the document
 * ended well. Tokens carry their text undecoded, so entities and CDATA sections are resolved by
 * separate writer calls, which have tests of their own. The helpers turn tokens into strings in
 * two notations: one shows the raw fields and depth, the other the decoded content.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Foundation/XmlTokenizer.h"
#include "TestSupport.h"

namespace {

// Copies by length, since a span is a pointer and a byte count with no terminator to rely on.
std::string str(XmlSpan s) { return std::string((const char*)s.data, (size_t)s.length); }

std::string decoded(XmlSpan s) {
  // The extra 16 bytes give the writer a real buffer even for an empty span, such as the value of
  // x="".
  std::vector<u8> buffer((size_t)s.length * 4 + 16);
  ByteWriter w = makeByteWriter(buffer.data(), (i64)buffer.size());
  writeXmlTextDecoded(s.data, s.length, &w);
  return std::string((const char*)buffer.data(), (size_t)w.position);
}

std::string decodedText(const std::string& s) { return decoded(XmlSpan{(const u8*)s.data(), (i64)s.size()}); }

// A text token carries its raw text in the name field, so that length sizes the buffer. The whole
// token goes to the writer, not just the span, because CDATA sections inside it must be copied
// while the text around them is decoded.
std::string tokenText(const XmlToken& t) {
  std::vector<u8> buffer((size_t)t.name.length * 4 + 16);
  ByteWriter w = makeByteWriter(buffer.data(), (i64)buffer.size());
  writeXmlTokenText(&t, &w);
  return std::string((const char*)buffer.data(), (size_t)w.position);
}

// Tokens as "kind element name value depth" lines, the last one the end or
// failure.
std::vector<std::string> tokens(const std::string& document) {
  XmlParser p = makeXmlParser(document.data(), (i64)document.size());
  std::vector<std::string> out;
  // The cap turns a tokenizer that never reaches XmlEnd into a failed comparison instead of a
  // hang; the list then has no "end" line.
  for (int guard = 0; guard < 100000; ++guard) {
    XmlToken t;
    readNextXmlToken(&t, &p);
    if (t.kind == XmlEnd) {
      // XmlEnd stands for both success and failure. A clean end gives "end " with nothing after
      // the space.
      out.push_back("end " + text(t.error));
      break;
    }
    // Empty fields keep their separating spaces. The start of <a> has neither name nor value and
    // reads "0 a   0", while its attribute x="1" reads "2 a x 1 1", one level deeper.
    out.push_back(std::to_string(t.kind) + " " + str(t.element) + " " + str(t.name) + " " + str(t.value) + " " +
                  std::to_string(t.depth) + (t.cdata == XmlTextCData ? " cdata" : t.cdata == XmlTextMixed ? " mixed" : ""));
  }
  return out;
}

// Keeps each token on one line of the notation. The backslash is doubled too, so that a line break
// (\n) and a backslash followed by the letter n (\\n) stay distinct.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

// The stream in the python helper's notation, entities decoded.
std::string pythonNotation(const std::string& document, std::string* error) {
  XmlParser p = makeXmlParser(document.data(), (i64)document.size());
  std::string out;
  // There is no cap here: the loop leaves only through the default case, which takes the error and
  // returns what was gathered so far.
  while (true) {
    XmlToken t;
    readNextXmlToken(&t, &p);
    switch (t.kind) {
      case XmlElementStart: out += "S " + str(t.element) + "\n"; break;
      case XmlAttribute: out += "A " + str(t.name) + "=" + escape(decoded(t.value)) + "\n"; break;
      // Text goes through tokenText and not decoded, so that an &amp; inside a CDATA section stays
      // as written.
      case XmlText: out += "T " + escape(tokenText(t)) + "\n"; break;
      case XmlElementEnd: out += "E " + str(t.element) + "\n"; break;
      default: *error = text(t.error); return out;
    }
  }
}

// The path is put between single quotes for the shell, so it must not contain one itself.
std::string runPython(const std::string& path) {
  std::string command = "python3 '" SORVANE_SOURCE_DIR "/tests/Foundation/xml_tokens.py' '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> chunk;
  size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), n);
  // pclose waits for the script and returns its status, so a script that fails is reported here as
  // well as by the differing output.
  EXPECT_EQ(pclose(pipe), 0);
  return out;
}

}  // namespace

TEST(XmlTokenizer, TokenStreams) {
  struct Case {
    const char* document;
    // Tokens read before a failure stay in the list, and byte numbers in errors count from 1: in
    // <a x='1'/> the quote is at index 5 and is reported as byte 6. A self-closed element gives
    // both a start and an end. Text after a child element gives no token, as "tail" in the second
    // <a> shows.
    std::vector<std::string> expected;
  } cases[] = {
      {"<a x=\"1\"/>", {"0 a   0", "2 a x 1 1", "1 a   0", "end "}},
      {"<a> hi </a>", {"0 a   0", "3 a  hi   1", "1 a   0", "end "}},
      {"<a><b/>tail</a>", {"0 a   0", "0 b   1", "1 b   1", "1 a   0", "end "}},
      {"<a x='1'/>", {"0 a   0", "end Unexpected character U+00000027 at byte 6 after attribute name"}},
      {"< a>", {"end Unexpected character U+00000020 at byte 2 after <"}},
      {"<a>", {"0 a   0", "end XML File ended before Element a closed"}},
      {"<a x", {"0 a   0", "end XML File ended in the middle of a tag"}},
      {"<?xml version=\"1.0\"?><!-- c > d --><!DOCTYPE k [<!ENTITY e \"v\">]><k><![CDATA[<z>]]></k>",
       {"0 k   0", "3 k <z>  1 cdata", "1 k   0", "end "}},
      // A CDATA section is the text only where it opens the content.
      {"<k><!-- c --><![CDATA[a]]b]]></k>", {"0 k   0", "3 k a]]b  1 cdata", "1 k   0", "end "}},
      {"<k><![CDATA[]]></k>", {"0 k   0", "3 k   1 cdata", "1 k   0", "end "}},
      // Text and sections around one another are one text.
      {"<k>x<![CDATA[y]]></k>", {"0 k   0", "3 k x<![CDATA[y]]>  1 mixed", "1 k   0", "end "}},
      {"<k><![CDATA[a]]><![CDATA[b]]> <x/></k>",
       {"0 k   0", "3 k <![CDATA[a]]><![CDATA[b]]>   1 mixed", "0 x   1", "1 x   1", "1 k   0", "end "}},
      {"<k><![CDATA[a]]> \n</k>", {"0 k   0", "3 k a  1 cdata", "1 k   0", "end "}},
      {"<k>x<![CDATA[<y>]]", {"0 k   0", "end XML File ended before Element k closed"}},
      {"<k><a/><![CDATA[y]]></k>", {"0 k   0", "0 a   1", "1 a   1", "1 k   0", "end "}},
      {"<k><![INCLUDE[y]]></k>", {"0 k   0", "1 k   0", "end "}},
      {"<k><![CDATA[y]></k>", {"0 k   0", "end XML File ended before Element k closed"}},
      {"<a>\xC3\xA9t\xC3\xA9</a >", {"0 a   0", "3 a \xC3\xA9t\xC3\xA9  1", "1 a   0", "end "}},
      {"<a>\xC3(</a>", {"0 a   0", "end Malformed Utf-8 character at byte 4"}},
      {"<a>\xE2\x82", {"0 a   0", "end File ended in the middle of a UTF-8 character"}},
      {"", {"end "}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.document), c.expected) << c.document;
}

// A text token's text, as XML reads it: sections as they stand, the text
// around them decoded.
TEST(XmlTokenizer, TextJoinsItsCDataSections) {
  struct Case {
    const char* document;
    const char* text;
  } cases[] = {
      {"<name>pre <![CDATA[mid]]></name>", "pre mid"},
      {"<name><![CDATA[one]]><![CDATA[two]]></name>", "onetwo"},
      {"<name><![CDATA[a &amp; b]]> &amp; <![CDATA[]]>]]></name>", "a &amp; b & ]]>"},
      {"<name>&lt;<![CDATA[<b>]]>&gt;</name>", "<<b>>"},
      {"<name><![CDATA[\xC3\xA9t\xC3\xA9]]>\xE2\x82\xAC</name>", "\xC3\xA9t\xC3\xA9\xE2\x82\xAC"},
      {"<name><![CDATA[a]]b]]>x<![CDATA[]]]></name>", "a]]bx]"},
  };
  for (const Case& c : cases) {
    XmlParser p = makeXmlParser(c.document, (i64)strlen(c.document));
    XmlToken t;
    readNextXmlToken(&t, &p);
    // The first read takes the start of <name>, which has no attributes, so the second must give
    // the text.
    readNextXmlToken(&t, &p);
    ASSERT_EQ(t.kind, XmlText) << c.document;
    EXPECT_EQ(tokenText(t), c.text) << c.document;
    // The end tag must follow at once: a second text token here would mean that the sections were
    // not joined.
    readNextXmlToken(&t, &p);
    EXPECT_EQ(t.kind, XmlElementEnd) << c.document;
  }
  // Bytes that are no UTF-8 inside a section are refused as anywhere else.
  XmlParser p = makeXmlParser("<a>x<![CDATA[\xC3(]]></a>", 22);
  XmlToken t;
  readNextXmlToken(&t, &p);
  readNextXmlToken(&t, &p);
  // The valid x before the section is not handed out as partial text. <a>, x and <![CDATA[ take 3
  // + 1 + 9 = 13 bytes, so the bad byte is the 14th.
  EXPECT_EQ(t.kind, XmlEnd);
  EXPECT_EQ(text(t.error), "Malformed Utf-8 character at byte 14");
}

TEST(XmlTokenizer, EntityDecoding) {
  // Among the references kept as written, 1114112 is 0x110000, one past the last code point, and
  // 55296 is the surrogate 0xD800. At the end of the input &amp is decoded without its semicolon,
  // but &#65 is not.
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"&lt;b &gt; &amp; &quot;", "<b > & \""},
      {"it&apos;s", "it's"},
      // Numeric references are decoded and the text goes on after them.
      {"x&#65;y", "xAy"},
      {"Bob&#39;s &#x27;place&#X27; &#233;t&#xE9;", "Bob's 'place' \xC3\xA9t\xC3\xA9"},
      // Anything else after an ampersand is kept as written.
      {"ab&l", "ab&l"},
      {"a&b", "a&b"},
      {"&nbsp;x", "&nbsp;x"},
      {"&#;&#x;&#12a;&#1114112;&#55296;", "&#;&#x;&#12a;&#1114112;&#55296;"},
      {"&#65", "&#65"},
      {"a &amp", "a &"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodedText(c.input), c.expected) << c.input;

  // A full writer sets its flag; a counting writer measures.
  u8 small[3];
  // The input decodes to <abcd, five bytes for a buffer of three.
  ByteWriter w = makeByteWriter(small, 3);
  writeXmlTextDecoded((const u8*)"&lt;abcd", 8, &w);
  EXPECT_TRUE(w.overflow);
  ByteWriter counter = makeCountingWriter();
  writeXmlTextDecoded((const u8*)"x&#233;", 7, &counter);
  // One byte for x and two for U+00E9 in UTF-8, not the seven bytes of input.
  EXPECT_EQ(counter.position, 3);
}

TEST(XmlTokenizer, AgreesWithPythonOnKmlAndXml) {
  // The literal is split before "dge" because a hex escape takes in every hex digit that follows,
  // and d is one.
  const char* documents[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
      "  <Document>\n"
      "    <name>Survey &amp; Mapping &#8211; Field&#39;s \xC3\xA9" "dge</name>\n"
      "    <!-- a comment -->\n"
      "    <Style id=\"red\"><LineStyle><color>ff0000ff</color><width>2</width></LineStyle></Style>\n"
      "    <Placemark>\n"
      "      <name>Bob&#x27;s field</name>\n"
      "      <description>Rows &lt;1&gt; to &quot;7&quot;</description>\n"
      "      <styleUrl>#red</styleUrl>\n"
      "      <Polygon><outerBoundaryIs><LinearRing>\n"
      "        <coordinates>\n"
      "          8.1,47.2,0 8.2,47.2,0 8.2,47.3,0 8.1,47.2,0\n"
      "        </coordinates>\n"
      "      </LinearRing></outerBoundaryIs></Polygon>\n"
      "    </Placemark>\n"
      "    <Placemark><name>Empty</name><Point><coordinates>8,47</coordinates></Point></Placemark>\n"
      "    <Placemark><name><![CDATA[Tom &amp; Jerry <b>&</b>]]></name><Point><coordinates>8,47</coordinates>"
      "</Point></Placemark>\n"
      "    <Placemark><name>pre <![CDATA[mid]]></name><description><![CDATA[one]]><![CDATA[two]]> &amp; "
      "three</description></Placemark>\n"
      "  </Document>\n"
      "</kml>\n",
      "<?xml version=\"1.0\"?>\n"
      "<mavlinkcamera>\n"
      "  <definition version=\"7\">\n"
      "    <model>Cam &amp; Co</model>\n"
      "    <vendor>V\xE2\x80\x99" "s</vendor>\n"
      "  </definition>\n"
      "  <parameters>\n"
      "    <parameter name=\"CAM_MODE\" type=\"uint32\" default=\"1\" control=\"0\">\n"
      "      <description>Camera &lt;mode&gt;</description>\n"
      "      <options><option name=\"Photo\" value=\"0\"/><option name=\"Video\" value=\"1\" /></options>\n"
      "    </parameter>\n"
      "    <parameter name=\"CAM_EV\" type=\"float\" min=\"-3\" max=\"3\" step=\"0.5\"/>\n"
      "  </parameters>\n"
      "</mavlinkcamera>\n",
  };
  std::string dir = SORVANE_BINARY_DIR;
  int index = 0;
  for (const char* document : documents) {
    std::string path = dir + "/xml-sample-" + std::to_string(index++) + ".xml";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // Python opens it. Binary mode keeps the bytes the same as those tokenized in memory.
    std::ofstream(path, std::ios::binary) << document;
    std::string error;
    std::string ours = pythonNotation(document, &error);
    // Checked apart from the stream, because the notation has no line for the end or its error.
    EXPECT_EQ(error, "");
    EXPECT_EQ(ours, runPython(path)) << path;
  }
}
