// The Test Screen: the self-tests run once on the first frame of each visit,
// their codes shown with the local time and the first DNS lookup's status;
// beside them the renderer's log, the window and pointer figures, and a few
// drawing and input checks (a text field, a square that changes colour with
// the input, the font atlas fitted into a square, discs under the pointers).
#include <cmath>
#include <cstring>

#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/FoundationSelfTest.h"
#include "Foundation/Profiler.h"
#include "Network/CryptoSelfTest.h"
#include "Network/TlsSelfTest.h"
#include "Network/UrlSelfTest.h"
#include "App/Application.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/TextField.h"

// Runs the self-tests once, then rebuilds and draws the whole screen each frame from their stored
// codes and live figures. The two texts are written first, because the layout measures them
// together with the renderer's log to find text sizes and places that suit the window. The text
// field, the shapes and the texts are then drawn from that layout. The codes and the edited text
// live in the screen's scratch block between frames; the text buffers last for one frame.
static const char widgetSourceFile[] = "Screens/Test/TestScreen";
static const char* const TestScreenRegion = "Test Screen";

static_assert(sizeof(TestScreenState) <= ScreenScratchSize);
static_assert(sizeof(TlsClient) <= PlatformScratchSize, "the TLS self-tests run on the platform's scratch block");

namespace {

enum : i32 { FontAtlasImage = 0, TextBufferSize = 1000 };
// The field is at most FieldSide wide and high, and the layout reserves FieldMinimumWidth for it
// when it shrinks the texts. LogShrinkLimit is a share of the normal text size.
constexpr f32 FieldSide = 300, FieldMinimumWidth = 150, LogShrinkLimit = 0.5f;
enum : u32 { PointerPressed = 2 };
const char* const InitialEditedText = "Edit Me\nSecondLine";

// The writer's text less its last byte (the final line feed).
void dropLastByte(ByteWriter* w) {
  // The check keeps an empty writer from going to a negative position.
  if (w->position > 0) w->position -= 1;
}

void writeValueLine(const char* pattern, i64 value, ByteWriter* w) {
  String line;
  writeStringRef(formatInt(&line, pattern, value), w);
}

// The window size, the first two pointers, the wheel, and two rows of
// tab-separated cells that show the column alignment.
void writeInputFigures(const RendererInterface* renderer, const Platform* platform, ByteWriter* w) {
  // Pointer coordinates are cut to whole numbers toward zero, so 12.9 shows as 12.
  const PointerRecord* pointers = platform->input.pointers;
  writeValueLine("Width:\t@\n", renderer->windowWidth, w);
  writeValueLine("Height:\t@\n", renderer->windowHeight, w);
  writeValueLine("Pointer 0 State:\t@\n", pointers[0].state, w);
  writeValueLine("Pointer 0 x:\t@\n", (i64)pointers[0].x, w);
  writeValueLine("Pointer 0 y:\t@\n", (i64)pointers[0].y, w);
  writeValueLine("Pointer 1 State:\t@\n", pointers[1].state, w);
  writeValueLine("Pointer 1 x:\t@\n", (i64)pointers[1].x, w);
  writeValueLine("Pointer 1 y:\t@\n", (i64)pointers[1].y, w);
  writeValueLine("Wheel:\t@\n", platform->input.wheelSteps, w);
  // The second row is one cell short on purpose of the comparison: its cells should line up with
  // the first three above.
  writeCString("A\tB\tC\tD\nA\tB\tC\n", w);
}

}  // namespace

// Stores one code per test for writeSelfTestResults to show. The three TLS tests borrow the same
// client one after another, so they cannot be run side by side with this one block.
void runSelfTests(SelfTestResults* r, TlsClient* tls) {
  r->url = testUrlParsing();
  r->md5 = md5TestSuite();
  r->sha1 = sha1TestSuite();
  r->sha256 = sha256TestSuite();
  r->sha384 = sha384TestSuite();
  r->sha512 = sha512TestSuite();
  r->aesGcm = testAesGcm();
  r->aesCbc = testAesCbc();
  r->huffman = testHuffmanDecodeTree();
  r->ellipticCurves = testEllipticCurves();
  r->tls13 = testTls13(tls);
  r->tls12Basic = testTls12Basic(tls);
  r->tls12Extended = testTls12Extended(tls);
  r->rayBox = testRayBoxIntersection();
}

// Expects milliseconds already shifted to local time, as no offset is added here. The DNS status
// is a text, unlike the codes above it.
void writeSelfTestResults(const SelfTestResults* r, i64 localMilliseconds, const String* dnsStatus, ByteWriter* w) {
  DateTime t = dateTimeFromMilliseconds(localMilliseconds);
  String line;
  writeStringRef(formatIntIntIntIntIntIntInt(&line, "Local Time:\t@-@-@ @:@:@.@\n", t.year, t.month, t.day, t.hour,
                                             t.minute, t.second, t.millisecond),
                 w);
  writeValueLine("ECC:\t@\n", r->ellipticCurves, w);
  writeValueLine("AES GCM:\t@\n", r->aesGcm, w);
  writeValueLine("AES CBC:\t@\n", r->aesCbc, w);
  writeValueLine("MD5:\t@\n", r->md5, w);
  writeValueLine("SHA1:\t@\n", r->sha1, w);
  writeValueLine("SHA256:\t@\n", r->sha256, w);
  writeValueLine("SHA384:\t@\n", r->sha384, w);
  writeValueLine("SHA512:\t@\n", r->sha512, w);
  writeValueLine("TLS13:\t@\n", r->tls13, w);
  writeValueLine("TLS12Basic:\t@\n", r->tls12Basic, w);
  writeValueLine("TLS12Extended:\t@\n", r->tls12Extended, w);
  writeValueLine("BoxD:\t@\n", r->rayBox, w);
  writeValueLine("URL:\t@\n", r->url, w);
  writeValueLine("Huffman:\t@\n", r->huffman, w);
  writeStringRef(formatStr(&line, "DNS:\t@\n", *dnsStatus), w);
}

namespace {

// Where the texts go: the renderer's log across the top; below it a band
// with the results right of the frame's back button, the text field, and the
// input figures at the right edge. All at the text size while they fit, else
// smaller together; a log too long for its part even at half size is cut.
struct TestScreenLayout {
  // The field's text shares bandSize with the results and input figures, while the log has its own
  // size. The two points are the corners the texts are anchored to: bottom left for results,
  // bottom right for input.
  f32 bandSize, logSize;
  DrawRect field, logCrop;
  DrawPoint results, input;
};

// Measures the three texts once at full size and scales those extents by a factor k, taking text
// to grow in proportion to its size. Heights count upward from the window's bottom.
TestScreenLayout layOutTestScreen(const ByteWriter* results, const ByteWriter* input, const RendererInterface* renderer,
                                  const ScreenChrome* chrome, f32 textSize, f32 margin) {
  const DrawRect& window = renderer->windowRect;
  TextStyle style = makeOutlinedTextStyle(TextColor, TextOutlineColor, textSize);
  DrawPoint r = measureTextLines(results, &style, renderer->fontMetrics);
  DrawPoint i = measureTextLines(input, &style, renderer->fontMetrics);
  DrawPoint g = measureTextLines(&renderer->statusWriter, &style, renderer->fontMetrics);
  f32 left = window.left + chrome->contentLeft;
  f32 width = window.right - left, height = window.top - window.bottom;
  f32 band = r.y > i.y ? r.y : i.y;
  // Keeps room for the narrowest field and a margin on each side of it. With width 1000, margin 10
  // and texts 500 and 400 wide, the factor is (1000 - 150 - 20) / 900, about 0.92. Two empty texts
  // skip the division.
  f32 widthFit = r.x + i.x > 0 ? (width - FieldMinimumWidth - 2 * margin) / (r.x + i.x) : 1;
  f32 k = std::fmin(1.0f, widthFit);
  // The factor the band would get without regard to the log, limited to 60 percent of the window's
  // height: a band of 400 in a height of 600 gives 0.9.
  f32 bandK = band > 0 ? std::fmin(k, 0.6f * height / band) : k;
  if (band + g.y > 0) k = std::fmin(k, (height - margin) / (band + g.y));
  // A very long log must not make the band unreadable. With height 600, margin 10, band 300 and
  // log 1500, the shared factor is 590 / 1800, about 0.33; that is under the limit, so the band
  // returns to its own factor, here 1, and the log is cut instead.
  if (k < bandK && k < LogShrinkLimit) k = bandK;
  TestScreenLayout l;
  l.bandSize = textSize * k;
  f32 bandTop = window.bottom + band * k;
  f32 logRoom = window.top - bandTop - margin;
  f32 logK = k;
  if (g.y > 0) logK = std::fmin(logK, logRoom / g.y);
  // The log lies above the back button's band, so it may use the full window width rather than the
  // width right of contentLeft.
  if (g.x > 0) logK = std::fmin(logK, (window.right - window.left) / g.x);
  // In the example above the log has 290 left for 1500, a factor of about 0.19, so it is held at
  // half size and logCrop cuts its lower end.
  l.logSize = textSize * std::fmax(logK, LogShrinkLimit);
  l.logCrop = DrawRect{window.left, window.right, bandTop + margin, window.top};
  l.results = DrawPoint{left, window.bottom};
  l.input = DrawPoint{window.right, window.bottom};
  // The field takes the gap between the scaled texts. Since k never exceeds widthFit, the gap is
  // at least FieldMinimumWidth, apart from rounding.
  f32 fieldLeft = left + r.x * k + margin, fieldRight = window.right - i.x * k - margin;
  if (fieldRight - fieldLeft > FieldSide) fieldRight = fieldLeft + FieldSide;
  // No taller than the band, so that the field stays clear of the log.
  f32 fieldTop = window.bottom + std::fmin(band * k, FieldSide);
  l.field = DrawRect{fieldLeft, fieldRight, window.bottom, fieldTop};
  return l;
}

}  // namespace

void TestScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app, NavigationRequest*,
                TextInputState* textInput, OnScreenKeyboard*, ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(TestScreenRegion);
  TestScreenState* s = (TestScreenState*)scratch;
  renderer->clearColor = ScreenClearColor;

  // The tests run inside this frame, which lasts until they are all done. The flag also protects
  // the edited text: setting it again in a later frame would undo the user's typing.
  if (!s->testsRun) {
    s->testsRun = 1;
    runSelfTests(&s->results, (TlsClient*)platform->scratch);
    s->editedText = makeString(InitialEditedText);
  }

  const DrawRect window = renderer->windowRect;
  f32 cx = (window.left + window.right) / 2, cy = (window.bottom + window.top) / 2;
  const PointerRecord* pointers = platform->input.pointers;

  // Both buffers must outlive the layout and the draw calls below, which read the texts through
  // the writers.
  u8 resultsBuffer[TextBufferSize], inputBuffer[TextBufferSize];
  ByteWriter results = makeByteWriter(resultsBuffer, sizeof resultsBuffer);
  const DnsLookup& firstLookup = app->dnsClient.lookups[0];
  // The codes are those stored on the first frame; the clock and the DNS status are read anew each
  // frame.
  writeSelfTestResults(&s->results, getUtcTimeMs() + getLocalTimeOffsetMs(), &firstLookup.status, &results);
  // A closing line feed would count as an empty last line and lift the text off the bottom edge it
  // is anchored to. It has to go before the layout measures the text.
  dropLastByte(&results);
  ByteWriter input = makeByteWriter(inputBuffer, sizeof inputBuffer);
  writeInputFigures(renderer, platform, &input);
  dropLastByte(&input);
  TestScreenLayout l = layOutTestScreen(&results, &input, renderer, chrome, app->uiMetrics.textSize,
                                        app->uiMetrics.margin);
  TextStyle style = makeOutlinedTextStyle(TextColor, TextOutlineColor, l.bandSize);

  String placeholder = makeString("Enter text here");
  WidgetId fieldId = WIDGET_ID(0);
  doTextFieldByValue(&s->editedText, &placeholder, AnchorLeftCentre, KeyboardFull, 0, &l.field, &window, RaisedDepth,
                     &style, TestFieldHintColor, renderer, ui, textInput, &fieldId);

  u32 squareColor = TestSquareIdleColor;
  // A press of the first pointer wins over the F key when both are down; other pointers do not
  // change the colour.
  if (pointers[0].state == PointerPressed) {
    squareColor = TestSquarePressedColor;
  } else if (isKeyDown(&platform->input.keyboard, KeyF)) {
    squareColor = TestSquareKeyColor;
  }
  drawColoredRectWithRenderer(DrawRect{cx - 150, cx + 150, cy - 150, cy + 150}, TestSquareDepth, window, 0, 20,
                              squareColor, NoOutlineColor, &renderer->uiColoredRect, renderer);

  // Beneath the square: the atlas of a single-channel font shows opaque.
  DrawRect imageSquare = {cx - 500, cx + 500, cy - 500, cy + 500};
  // The area is 1000 on a side, so the atlas can show around the 300 square. The same rectangle
  // serves as the crop.
  drawImageInRect(&imageSquare, &imageSquare, TestAtlasDepth, AnchorCentre, 0, FontAtlasImage, &renderer->uiTextured2d,
                  renderer);

  TextLayoutResult layout;
  drawTextLines(&layout, &results, AnchorBottomLeft, l.results, ContentDepth, &window, &style, 0, 0, DrawPoint{0, 0},
                renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect, renderer->halfWindowWidth,
                renderer->halfWindowHeight);
  TextStyle logStyle = style;
  // Only the size differs from the other texts; the crop passed below is the log's own part of the
  // window, not the whole of it.
  logStyle.size = l.logSize;
  drawTextLines(&layout, &renderer->statusWriter, AnchorTopLeft, DrawPoint{window.left, window.top}, ContentDepth,
                &l.logCrop, &logStyle, 0, 0, DrawPoint{0, 0}, renderer->fontMetrics, &renderer->sdfText,
                &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
  drawTextLines(&layout, &input, AnchorBottomRight, l.input, ContentDepth, &window, &style, 0, 0, DrawPoint{0, 0},
                renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect, renderer->halfWindowWidth,
                renderer->halfWindowHeight);

  // Goes through every pointer slot, while the input figures list just the first two.
  for (i32 p = 0; p < PointerSlotCount; p++) {
    if (pointers[p].state != PointerPressed) continue;
    f32 x = pointers[p].x, y = pointers[p].y;
    // The corner radius of 100 is half the side of 200, which turns the square into a disc centred
    // on the pointer.
    drawColoredRectWithRenderer(DrawRect{x - 100, x + 100, y - 100, y + 100}, TestTouchDepth, window, 5, 100,
                                TouchDiscColor, TouchDiscRimColor, &renderer->uiColoredRect, renderer);
  }
}
