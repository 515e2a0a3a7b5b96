#pragma once
// The renderer's records: vertex formats shared with the shaders, the draw
// batches every screen appends to, the shader programs, the textures, and the
// two records that hold one frame's drawing state.
#include "Foundation/ByteWriter.h"
#include "Foundation/String.h"
#include "SourceCommon/Renderer/GlFunctions.h"

struct Platform;
struct ImagePack;

// Window pixels, origin at the bottom left.
struct DrawRect {
  f32 left, right, bottom, top;
};
// Which point of a box is placed on which point of a rectangle (or, for text,
// on a given point): clockwise from the middle of the left edge, then the
// centre.
enum Anchor : u32 {
  AnchorLeftCentre = 0,
  AnchorTopLeft = 1,
  AnchorTopCentre = 2,
  AnchorTopRight = 3,
  AnchorRightCentre = 4,
  AnchorBottomRight = 5,
  AnchorBottomCentre = 6,
  AnchorBottomLeft = 7,
  AnchorCentre = 8,
};
// The column and the row of the box an anchor holds.
inline bool anchorIsLeft(Anchor a) { return a == AnchorLeftCentre || a == AnchorTopLeft || a == AnchorBottomLeft; }
inline bool anchorIsRight(Anchor a) { return a == AnchorTopRight || a == AnchorRightCentre || a == AnchorBottomRight; }
inline bool anchorIsHorizontallyCentred(Anchor a) {
  return a == AnchorTopCentre || a == AnchorBottomCentre || a == AnchorCentre;
}
inline bool anchorIsTop(Anchor a) { return a == AnchorTopLeft || a == AnchorTopCentre || a == AnchorTopRight; }
inline bool anchorIsBottom(Anchor a) {
  return a == AnchorBottomRight || a == AnchorBottomCentre || a == AnchorBottomLeft;
}
inline bool anchorIsVerticallyCentred(Anchor a) {
  return a == AnchorLeftCentre || a == AnchorRightCentre || a == AnchorCentre;
}
struct DrawPoint {
  f32 x, y;
};
struct DrawPoint64 {
  f64 x, y;
};
struct DrawPoint3 {
  f32 x, y, z;
};
// Integer world units of the 3-D views.
struct WorldPoint {
  i32 x, y, z;
};

// ---- Vertex records (buffer formats read by the shaders) --------------------
struct Colored2dVertex {
  f32 x, y, depth;
  i32 color;
  i32 unused;
};
struct Line2dVertex {
  f32 x, y, otherX, otherY;
  f32 depth, unusedDepth;
  i32 color;
  i32 thickness;  // pixels * 1000, signed
};
struct ColoredRectVertex {
  f32 x, y, z;  // clip space
  f32 fill[4];
  f32 outline[4];
  f32 rectX, rectY, width, height;
  f32 crop[4];  // left, right, bottom, top in window pixels
  f32 cornerRadius, outlineWidth;
};
// One rectangle of the instanced colored_rect path, where the vertex shader
// makes the four corners: a map draws thousands of small squares a frame,
// and a quarter of the bytes of four full vertices is written and streamed.
struct ColoredRectInstance {
  f32 left, right, bottom, top, z;  // clip space
  f32 fill[4];
  f32 outline[4];
  f32 width, height;  // window pixels
  f32 crop[4];        // left, right, bottom, top in window pixels
  f32 cornerRadius, outlineWidth;
};
// One outlined segment of the instanced line_2d path: the vertex shader makes
// each quad's corners, and the record is drawn twice, first with the outline's
// colour and thickness and then with the line's. A drawing's thousands of
// outlined lines a frame took eight full vertices each (256 bytes).
struct OutlinedLineInstance {
  f32 ax, ay, bx, by;  // window pixels, already clipped
  f32 depth;
  i32 color, thickness;                // line: thickness in pixels * 1000
  i32 outlineColor, outlineThickness;  // drawn first, under the line
};
struct SdfVertex {
  f32 x, y, z, extraThickness;
  f32 mark[4];
  f32 outline[4];
  f32 u, v, pixelsPerTexel, outlineWidth;
};
struct Textured2dVertex {
  f32 x, y, z;
  f32 u, v;
  f32 divisorX, divisorY;
  f32 addendX, addendY;
  f32 imageWidth, imageHeight, noData, format;
};
struct Colored3dVertex {
  i32 x, y, z;
  i32 color;
  f32 normalX, normalY, normalZ;
};
struct Line3dVertex {
  i32 x, y, z;
  i32 color;
  i32 otherX, otherY, otherZ;
  i32 thickness;
};
struct TexturedPerspectiveVertex {
  f32 x, y, z, distance;
  f32 halfWidth, halfHeight, offsetX, offsetY;
  f32 u, v, layer, depthFactor;
  f32 crop[4];
};
struct PerspectiveQuad {
  u32 source;  // 0 image asset, 1 texture upload
  u32 index;
  TexturedPerspectiveVertex vertices[4];
};
static_assert(sizeof(Colored2dVertex) == 20);
static_assert(sizeof(Line2dVertex) == 32);
static_assert(sizeof(ColoredRectVertex) == 84);
static_assert(sizeof(ColoredRectInstance) == 84);
static_assert(sizeof(OutlinedLineInstance) == 36);
static_assert(sizeof(SdfVertex) == 64);
static_assert(sizeof(Textured2dVertex) == 52);
static_assert(sizeof(Colored3dVertex) == 28);
static_assert(sizeof(Line3dVertex) == 32);
static_assert(sizeof(TexturedPerspectiveVertex) == 64);

// ---- Draw batches -------------------------------------------------------------
enum : i32 {
  BatchVertexCapacity = 65536,
  Colored2dTriangleCapacity = 65536,
  Line2dTriangleCapacity = 32768,
  ColoredRectTriangleCapacity = 32768,
  ColoredRectInstanceCapacity = 16384,
  OutlinedLineInstanceCapacity = 16384,
  Colored3dTriangleCapacity = 131072,
  Line3dTriangleCapacity = 32768,
  SdfGlyphCapacity = 16384,
  Textured2dTriangleCapacity = 6000,
  PerspectiveQuadCapacity = 2,
};

// colored_2d: triples fill the index array from its start.
struct Colored2dBatch {
  i32 vertexCount;
  i32 triangleCount;
  Colored2dVertex vertices[BatchVertexCapacity];
  u16 indices[Colored2dTriangleCapacity * 3];
};
// line_2d: triples fill the index array from its end downwards.
struct Line2dBatch {
  i32 vertexCount;
  i32 triangleCount;
  Line2dVertex vertices[BatchVertexCapacity];
  u16 indices[Line2dTriangleCapacity * 3];
};
// colored_rect: triples fill the index array from its end downwards.
struct ColoredRectBatch {
  i32 vertexCount;
  i32 triangleCount;
  ColoredRectVertex vertices[BatchVertexCapacity];
  u16 indices[ColoredRectTriangleCapacity * 3];
};
// colored_rect, one record a rectangle: records fill the array from its end
// downwards, so that they draw in the order of colored_rect's triples.
struct ColoredRectInstanceBatch {
  i32 count;
  ColoredRectInstance rects[ColoredRectInstanceCapacity];
};
// Outlined lines, one record each, filling the array from its end downwards
// like line_2d's triples. They are drawn among the map's line_2d triples
// where the frame's first record was put (lineTriangleMark: the line batch's
// triangle count then), all outlines before all lines, so that a frame
// draws the same as with each line and then each outline put in the line
// batch. A frame puts them in one run.
struct OutlinedLineBatch {
  i32 count;
  i32 lineTriangleMark;
  OutlinedLineInstance lines[OutlinedLineInstanceCapacity];
};
struct Colored3dBatch {
  i32 vertexCount;
  i32 triangleCount;
  Colored3dVertex vertices[BatchVertexCapacity];
  u16 indices[Colored3dTriangleCapacity * 3];
};
struct Line3dBatch {
  i32 vertexCount;
  i32 triangleCount;
  Line3dVertex vertices[BatchVertexCapacity];
  u16 indices[Line3dTriangleCapacity * 3];
};
// Glyph quads; the index array is written once on the first frame.
struct SdfBatch {
  i32 glyphCount;
  SdfVertex vertices[SdfGlyphCapacity * 4];
  u16 indices[SdfGlyphCapacity * 6];
};
// Triangle n of a frame has its key at 5,999 - n and its vertices in slot
// 5,999 - n: the newest triangle comes first.
struct Textured2dBatch {
  i32 triangleCount;
  u16 keys[Textured2dTriangleCapacity];
  Textured2dVertex vertices[Textured2dTriangleCapacity * 3];
};
struct TexturedPerspectiveBatch {
  i32 quadCount;
  PerspectiveQuad quads[PerspectiveQuadCapacity];
};

// A textured triangle's texture: image asset index * 2, or upload handle * 2
// + 1. Key 1 draws nothing.
typedef u16 TextureKey;

// The GL objects one batch streams its vertices through: made on its first
// draw and kept for the program's life, each flush refilling (orphaning) the
// same buffers. Buffers made and deleted on every flush make Mesa without a
// display hold on to their memory, gigabytes within seconds.
struct BatchStream {
  u32 vertexArray;
  u32 vertexBuffer;
  u32 indexBuffer;  // none for textured_2d; filled once for sdf and textured_perspective
};
// One stream per batch, in the flush order.
enum BatchStreamIndex : u32 {
  StreamColored3d,
  StreamLine3d,
  StreamMapTextured2d,
  StreamMapColored2d,
  StreamMapLine2d,
  StreamMapOutlinedLines,
  StreamMapRectInstances,
  StreamMapColoredRect,
  StreamMarkerTextured2d,
  StreamTexturedPerspective,
  StreamUiColoredRect,
  StreamUiColored2d,
  StreamUiLine2d,
  StreamUiTextured2d,
  StreamSdfText,
  BatchStreamCount,
};

// What the renderer keeps of the last frame it drew, so that a frame that
// would draw the same again is neither flushed nor shown again.
struct ShownFrame {
  u64 fingerprint;  // of the frame's draw lists, window size and programs
  u32 valid;        // 0 before the first frame and once the window's content was hidden or lost
};

// ---- Uniform block "Uniforms" (std140) -------------------------------------------
struct UniformBlockData {
  f32 worldToEyeRotation[16];  // column-major
  f32 eyeToWorldRotation[16];
  i32 iposition[4];
  f32 extraPosition[4];
  f32 tanHalfHFov;
  f32 tanHalfVFov;
  f32 halfWindowWidth;
  f32 halfWindowHeight;
  f32 elevationMapMode;
  f32 pixelsPerMeter;
  f32 dangerElevation;
  f32 fullyShowDangerElevation;
  f32 thinTopoLineHalfThickness;
  f32 thickTopoLineHalfThickness;
  f32 thickestTopoLineHalfThickness;
  f32 thinTopoLineElevation;
  f32 thickTopoLineElevation;
  f32 thickestTopoLineElevation;
  f32 topoLineColorR;
  f32 topoLineColorG;
  f32 topoLineColorB;
};
static_assert(sizeof(UniformBlockData) == 228);

// ---- Images and uploads ---------------------------------------------------------
enum : i32 {
  ImageAssetCount = 143,
  TextureUploadSlotCount = 512,
  ImageAssetLoaderCount = 5,
  ImageMemorySize = 28000000,
  ImageAssetPartReadLimit = 1000000,
};

struct ImageAsset {
  const char* name;
  i32 loadState;  // 0 not started, 1 loading, 2 loaded, else the file status of the failure
  u32 width;
  u32 height;
  u32 rowStride;
  u32 channels;
  u8* pixels;
  String error;  // empty exactly when the decode succeeded
};

struct TextureUploadSlot {
  u32 texture;
  const void* pixels;  // owned by the requester until it sets the release flag
  u32 width;
  u32 height;
  u32 format;
  u32 releaseFlag;
};

// Handle h (1..512) is slot h - 1 and occupancy bit h - 1.
struct TextureUploadTable {
  u64 occupied[8];
  TextureUploadSlot slots[TextureUploadSlotCount];
};

// Reads one image file, or the numbered parts of a split one, into a single
// buffer of joined bytes.
struct ImageAssetLoader {
  u8 partsRead;
  u8 partCount;
  u32 status;  // as an asset's load state
  u32 totalSize;
  u32 bytesRead;
  u8* data;       // the joined file, page-allocated
  void* request;  // the read of the current part, null when none
  String path;    // without the ".part_N" ending of a split file
};

// Returns a handle 1..512, or 0 when every slot is taken.
u32 requestTextureUpload(const void* pixels, u32 width, u32 height, u32 format, TextureUploadTable* table);

// ---- Shader programs -----------------------------------------------------------------
enum ShaderProgramIndex : u32 {
  ShaderColored2d = 0,
  ShaderLine2d = 1,
  ShaderSdf = 2,
  ShaderColoredRect = 3,
  ShaderTextured2d = 4,
  ShaderColored3d = 5,
  ShaderLine3d = 6,
  ShaderTexturedPerspective = 7,
  ShaderColoredRectInstanced = 8,
  ShaderOutlinedLineInstanced = 9,
  ShaderProgramCount = 10,
};

struct ShaderProgram {
  void* vertexSourceRequest;
  void* fragmentSourceRequest;
  String status;  // empty: built and usable
  i32 requestedGeneration;
  i32 builtGeneration;
  u32 glProgram;
};

// ---- Debug messages -----------------------------------------------------------------
struct GlDebugMessageRecord {
  i64 lastTimeReceived;
  u32 count;  // 0 marks a free record
  u32 line;
  u32 source, type, id, severity;
  const char* sourceName;
  const char* typeName;
  const char* severityName;
  String message;
};
enum { GlDebugMessageRecordCount = 16 };

// ---- Services the renderer calls out to ------------------------------------------------
// What the renderer reads of a file request: its status, its buffer (the file
// bytes follow the reserved bytes), the file size and its last-write time.
struct RendererFileView {
  u32 status;
  u8* data;
  u64 size;
  u64 lastWriteTime;
};

struct RendererInterface;

// The file service, the debug ring, the profiler and the application update
// are plugged in by whoever owns the state block; an unset hook does nothing.
struct RendererServices {
  void* context;
  void* (*requestFile)(void* context, String path, u64 maxBytes, u32 reserve);
  void (*releaseFileRequest)(void* context, void* request);
  RendererFileView (*viewFileRequest)(void* context, void* request);
  // The asset's modification stamp; found is set to 0 when it does not exist.
  u64 (*findAssetStamp)(void* context, String path, u32* found);
  String (*fileStatusText)(u32 status);
  void (*appendDebugOutput)(void* context, String line);
  void (*beginProfile)(void* context, const char* name);
  void (*endProfile)(void* context, const char* name);
  i64 (*programMicroseconds)();
  void (*updateApplication)(Platform* platform, RendererInterface* renderer, void* application);
  void* application;
  // Image assets: the embedded file's size (found set to 0 when it does not
  // exist), a read into the caller's buffer, and the PNG decoder's scratch.
  u64 (*findAssetSize)(void* context, String path, u32* found);
  void* (*requestFileInto)(void* context, String path, u8* buffer, u64 maxBytes);
  u8* imageDecodeScratch;
  u64 imageDecodeScratchSize;
  // The images decoded at build time (ImagePack.h); null: every image is read
  // and decoded from its file.
  const ImagePack* imagePack;
  // Runs function(argument) on a worker thread; 0 when it cannot be queued
  // (the caller then does the work itself). Null: no workers.
  i32 (*startJob)(void* context, void (*function)(void* argument), void* argument);
};

// The texts and images a frame drew, each with the room it was given. Kept
// only when a caller hands one to the renderer (tests check with it that no
// text is cut or covered); emptied as each frame's screen starts.
enum : u32 { DrawnBoxCapacity = 2048, DrawnBoxTextCapacity = 65536 };
enum DrawnBoxKind : u32 { DrawnBoxText = 0, DrawnBoxImage = 1 };
struct DrawnBox {
  DrawRect bounds;  // what was laid out, a text's grown by its outline
  DrawRect room;    // a text's wrapping box or crop; an image's rectangle
  f32 depth;
  u32 kind;         // DrawnBoxKind
  u32 shortened;    // a text its box could not hold, ended with "…"
  u32 cut;          // a text that lost lines or words with no sign of it
  u32 textStart, textLength;  // the text's bytes in the log
};
struct DrawnBoxLog {
  u32 count;
  u32 textUsed;
  DrawnBox boxes[DrawnBoxCapacity];
  u8 text[DrawnBoxTextCapacity];
};

// ---- The frame records -------------------------------------------------------------------
struct RendererInterface {
  DrawnBoxLog* drawnBoxes;  // null: not kept
  i32 windowWidth, windowHeight;
  f32 halfWindowWidth, halfWindowHeight;
  DrawRect windowRect;
  DrawRect safeRect;
  u32 clearColor;
  UniformBlockData uniforms;
  const u8* fontMetrics;
  ImageAsset imageAssets[ImageAssetCount];
  TextureUploadTable textureUploads;
  ByteWriter statusWriter;
  i64 imageMemoryUsedBytes;
  i64 imageMemorySize;
  Colored3dBatch colored3d;
  Line3dBatch line3d;
  Textured2dBatch mapTextured2d;
  Colored2dBatch mapColored2d;
  Line2dBatch mapLine2d;
  OutlinedLineBatch mapOutlinedLines;  // drawn within mapLine2d's flush
  ColoredRectInstanceBatch mapRectInstances;
  ColoredRectBatch mapColoredRect;
  Textured2dBatch markerTextured2d;
  TexturedPerspectiveBatch texturedPerspective;
  ColoredRectBatch uiColoredRect;
  Colored2dBatch uiColored2d;
  Line2dBatch uiLine2d;
  Textured2dBatch uiTextured2d;
  SdfBatch sdfText;
};

enum { RendererStatusTextCapacity = 65536, RendererStatusWriterCapacity = 65534 };

struct RendererAndApplication {
  u32 rendererInitialized;
  const char* shaderSourceNames[ShaderProgramCount * 2];
  ShaderProgram shaderPrograms[ShaderProgramCount];
  String shaderPrefix;
  // The reload test of the shader sources runs on frames where this is set:
  // once a second by the program clock (every frame without one).
  u32 shaderStampsDue;
  u32 shaderStampsLooked;  // the time below holds a look
  i64 lastShaderStampLook;
  u8 rendererStatusText[RendererStatusTextCapacity];
  RendererInterface rendererInterface;
  void* fontMetricsRequest;
  u32 imageAssetTextures[ImageAssetCount];
  // Of the image assets the last frame sampled, those that could not be given
  // a texture (no texture name was to be had); they are tried again.
  u32 sampledAssetsWithoutTexture;
  // 1 when every image asset had come in (loaded or failed) before the last
  // frame's textures were made, so that the frame drew with all of them.
  u32 texturesFollowedAllImages;
  u32 nextImageAsset;
  ImageAssetLoader imageAssetLoaders[ImageAssetLoaderCount];
  // The build's packed images (ImagePackState), inflated into the front of the
  // image arena by a worker or by the first image check.
  u32 imagePackState;
  i64 imageMemoryUsed;  // 8-byte units of imageMemoryBuffer handed out
  u32 debugCallbackInstalled;
  GlDebugMessageRecord glDebugMessages[GlDebugMessageRecordCount];
  u32 currentGlCallLine;
  // The application's record lies behind the whole state block (the layer
  // above keeps it); the renderer reaches it only through its services.
  // The platform's screen insets (left, right, bottom, top), copied in by the
  // frame before each call.
  i32 screenInsets[4];
  RendererServices services;
  BatchStream batchStreams[BatchStreamCount];
  u32 uniformBuffer;
  ShownFrame shownFrame;
  // Decoded pixels of every image asset, handed out from the front and kept
  // for the whole run.
  alignas(8) u8 imageMemoryBuffer[ImageMemorySize];
};

// A call through the table that first records its source line, so a debug
// message names the call that raised it.
#define GLR(renderer, table, name) ((renderer)->currentGlCallLine = __LINE__, GL_FN(table, name))

// ---- Operations -----------------------------------------------------------------------
void handleGlDebugMessage(u32 source, u32 type, u32 id, u32 severity, i32 length, const char* message,
                          const void* user);
const char* glDebugSourceName(u32 source);
const char* glDebugTypeName(u32 type);
const char* glDebugSeverityName(u32 severity);
void installGlDebugCallback(RendererAndApplication* r, GlFunctions* gl);
void writeGlDebugMessageLines(RendererAndApplication* r);

// Stores the sixteen source names and the "#version 330 core\n" prefix.
void initShaderPrograms(RendererAndApplication* r);
// Whether this frame's shader check compares the sources' stamps: a source
// changes at the pace of an editor's saves, so a look a second is soon enough,
// and each look searches the assets by name for every source.
enum : i64 { ShaderStampLookMicroseconds = 1000000 };
bool shaderStampLookDue(RendererAndApplication* r);
// The source loading and building of one program, followed by its status line.
void checkShaderProgram(RendererAndApplication* r, GlFunctions* gl, u32 program, i32 contextValid);
void deleteShaderPrograms(RendererAndApplication* r, GlFunctions* gl);

// The 143 image assets, every field zero but the name; the index is the
// image's identity everywhere.
extern const char* const imageAssetNames[ImageAssetCount];
// The image asset of that name, -1 when none.
i32 findImageAsset(const char* name);
void initImageAssets(ImageAsset assets[ImageAssetCount]);
// One step of reading a loader's file or parts through the asset table.
void loadAssetParts(ImageAssetLoader* loader, const RendererServices* services);
// "Check Image Assets": loads and decodes the assets five at a time and writes
// the failures to the status text. With packed images it first has them
// inflated, by a worker where there is one, and then takes them all at once.
void checkImageAssets(RendererAndApplication* r);
// Before a frame's update: the packed images, once inflated, become the
// assets, so that the update that follows draws them and the frame makes
// their textures, one frame and one display period sooner than the check
// after the drawing would. Never starts the inflating itself.
void takeArrivedImageAssets(RendererAndApplication* r);
// Has a worker start inflating the packed images, if nothing did yet; the
// first frame's check does it where nothing did. The start does not call it
// before the window is made: on a loaded machine the program's threads share
// one slice of the processors, and the inflating then took the window
// thread's share while the OpenGL driver loaded, a later first frame for no
// earlier end of the start-up.
void startImagePackInflating(RendererAndApplication* r);
enum ImagePackState : u32 {
  ImagePackNotStarted = 0,
  ImagePackInflating = 1,  // a worker owns the front of the arena
  ImagePackInflated = 2,
  ImagePackFailed = 3,     // what the inflating left is still in the arena
  ImagePackTaken = 4,      // the assets hold their pixels
  ImagePackUnusable = 5,   // every image is read from its file
};


// Both answer how many texture changes make the frame drawn again: every
// upload slot's texture made or deleted, every image asset's texture made
// (one is made only when the frame samples its image).
u32 serveTextureUploads(RendererAndApplication* r, GlFunctions* gl);
u32 createImageAssetTextures(RendererAndApplication* r, GlFunctions* gl);
void forgetAllTextures(RendererAndApplication* r, GlFunctions* gl);

// Each flush draws through its batch's stream and empties the batch.
void flushColored2dBatch(Colored2dBatch* batch, BatchStream* stream, u32 uniformBuffer, RendererAndApplication* r,
                         GlFunctions* gl);
void flushLine2dBatch(Line2dBatch* batch, BatchStream* stream, u32 uniformBuffer, RendererAndApplication* r,
                      GlFunctions* gl);
// The map's lines: line_2d's triples with the outlined records among them.
void flushMapLines(Line2dBatch* batch, OutlinedLineBatch* outlined, BatchStream* stream,
                   BatchStream* outlinedStream, u32 uniformBuffer, RendererAndApplication* r, GlFunctions* gl);
void flushColoredRectBatch(ColoredRectBatch* batch, BatchStream* stream, u32 uniformBuffer,
                           RendererAndApplication* r, GlFunctions* gl);
void flushColoredRectInstances(ColoredRectInstanceBatch* batch, BatchStream* stream, RendererAndApplication* r,
                               GlFunctions* gl);
void flushColored3dBatch(Colored3dBatch* batch, BatchStream* stream, u32 uniformBuffer, RendererAndApplication* r,
                         GlFunctions* gl);
void flushLine3dBatch(Line3dBatch* batch, BatchStream* stream, u32 uniformBuffer, RendererAndApplication* r,
                      GlFunctions* gl);
void flushSdfBatch(SdfBatch* batch, BatchStream* stream, u32 uniformBuffer, RendererAndApplication* r,
                   GlFunctions* gl);
void flushTextured2dBatch(Textured2dBatch* batch, BatchStream* stream, u32 uniformBuffer, RendererAndApplication* r,
                          GlFunctions* gl);
void flushTexturedPerspectiveBatch(TexturedPerspectiveBatch* batch, BatchStream* stream, u32 uniformBuffer,
                                   i32 quadCount, RendererAndApplication* r, GlFunctions* gl);
// Deletes the streams and the uniform buffer where the context still can,
// and forgets their names (a lost context).
void forgetBatchStreams(RendererAndApplication* r, GlFunctions* gl);
void writeSdfGlyphIndices(SdfBatch* batch);

// Whether the work of the start-up is over: every shader program built (or
// failed), the font metrics read (or failed), and a frame drawn after every
// image asset had come in (loaded or failed), with a texture for each image
// it sampled.
bool startUpWorkDone(RendererAndApplication* r);
// 1 when the frame was drawn and is to be shown; 0 when nothing was drawn:
// the context is not valid, the window is hidden, or the frame would show
// what the last one drawn shows.
i32 updateAndRender(Platform* platform, RendererAndApplication* r, GlFunctions* gl, i32 windowWidth,
                    i32 windowHeight, i32 contextValid, ByteWriter* contextProblem, i32 debugContext);
