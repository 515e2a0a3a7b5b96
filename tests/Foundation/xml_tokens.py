#!/usr/bin/env python3
"""Prints the token stream that the XML tokenizer is expected to give for a
document, as python's own parser reads it: element starts with their
attributes in document order, the text between a start tag and the next tag
when it is not blank, and element ends. One token a line, escaped."""
import sys
import xml.sax


def escape(s):
    return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


class Handler(xml.sax.ContentHandler):
    def __init__(self, out):
        super().__init__()
        self.out = out
        self.text = None  # collecting text right after a start tag

    def flush(self):
        if self.text is not None and self.text.strip(" \t\r\n\ufeff"):
            self.out.append("T " + escape(self.text))
        self.text = None

    def startElement(self, name, attrs):
        self.flush()
        self.out.append("S " + name)
        for key in attrs.getNames():
            self.out.append("A " + key + "=" + escape(attrs.getValue(key)))
        self.text = ""

    def endElement(self, name):
        self.flush()
        self.out.append("E " + name)

    def characters(self, content):
        if self.text is not None:
            self.text += content


def main():
    out = []
    parser = xml.sax.make_parser()
    parser.setFeature(xml.sax.handler.feature_namespaces, False)
    parser.setFeature(xml.sax.handler.feature_external_ges, False)
    parser.setContentHandler(Handler(out))
    parser.parse(sys.argv[1])
    sys.stdout.write("\n".join(out) + "\n")


main()
