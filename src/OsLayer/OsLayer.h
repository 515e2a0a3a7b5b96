#pragma once
// Every service the system asks of an operating system, grouped by service.
// Each OS implements these in its own folder (OsLayer/Linux/), one file per
// service; nothing above this layer includes an OS header.
#include "Foundation/Types.h"

// ---- Time ------------------------------------------------------------------
// The clocks, which the foundation reads too: Foundation/OsTime.h.
#include "Foundation/OsTime.h"

// ---- Memory: the state block and page allocations ------------------------------
// The one state block: reserved and committed in one piece, zeroed, read-write,
// never freed. Null when the system cannot give that much.
void* osAllocateStateBlock(u64 size);
// Committed, zeroed, read-write pages for one transient buffer; null on
// failure. osFreePages takes exactly what osAllocatePages returned (or null).
// The system's transient buffers use allocatePages (OsLayer/PageAllocation.h).
void* osAllocatePages(u64 size);
// The same, for a buffer the caller writes through from end to end: each of
// its pages is written once here, in the caller's time, which costs far less
// than a fault on each first write spread through the caller's work.
void* osAllocateWrittenPages(u64 size);
void osFreePages(void* memory);

// ---- Threads and sleep ---------------------------------------------------------
typedef void (*OsThreadProcedure)(void* argument);
// Starts a detached thread that runs procedure(argument); nobody joins it.
bool osStartThread(OsThreadProcedure procedure, void* argument);
void osSleepMilliseconds(u32 milliseconds);
// Sleeps until osMonotonicMicroseconds() reaches the given time; returns at
// once when it has passed.
void osSleepUntil(i64 monotonicMicroseconds);

// ---- Random numbers ------------------------------------------------------------
// Fills count bytes from the system's cryptographic random generator. Returns
// false (leaving the buffer unspecified) only when the generator failed; keys
// must then not be made from it.
bool osRandomBytes(void* out, i64 count);

// ---- Files and directories -----------------------------------------------------
// Paths are NUL-terminated UTF-8 with "/" between folders. Failures are
// reported as these kinds, which the file service turns into its statuses.
enum OsFileError : u32 {
  OsFileOk = 0,
  OsFileNotFound = 1,      // the file or a folder on its way is missing
  OsFileAccessDenied = 2,  // no right, or a folder where a file was wanted
  OsFileBadPath = 3,       // the name is too long or not a valid name
  OsFileExists = 4,        // the target already exists
  OsFileWriteFailed = 5,   // opened, but the bytes could not all be written
  OsFileOtherError = 6,
};

struct OsDirectoryEntry {
  u64 size;
  u64 lastWriteTime;  // milliseconds since 1601-01-01 UTC
  u32 isDirectory;
  u32 isFile;
  char name[256];
};

// Reading: open an existing file, ask its size and last-write time, read it.
OsFileError osOpenFileForReading(const char* path, i32* handle);
bool osGetFileSize(i32 handle, u64* size);
bool osGetFileWriteTime(i32 handle, u64* millisecondsSince1601);
// Reads up to size bytes from the current position; -1 on a read error.
i64 osReadFile(i32 handle, void* buffer, u64 size);
void osCloseFile(i32 handle);

// Creates one folder (owner-only access); OsFileExists when it is already there.
OsFileError osCreateDirectory(const char* path);
// Replaces the whole file so that a crash at any moment leaves either the old
// or the new content: the bytes go to a temporary file beside it, are flushed
// to the disk (unless flushToDisk is false: diagnostics rewritten every
// second, where a power cut may lose the latest copy) and then renamed over
// the target. New files are owner-only.
OsFileError osReplaceFile(const char* path, const void* data, u64 size, u64* written, bool flushToDisk);
// An append lands whole or not at all: when the bytes cannot all be written
// (a full disk, a file size limit) the file is cut back to where it ended,
// so a file of whole records still ends on one. written stays 0 then,
// unless the cut itself failed.
OsFileError osAppendToFile(const char* path, const void* data, u64 size, u64* written);
OsFileError osDeleteFile(const char* path);
// Never replaces an existing file: OsFileExists when newPath is taken.
OsFileError osRenameFileNoReplace(const char* oldPath, const char* newPath);

// The system's reason for the last failed file call of this thread
// ("Permission denied"), for messages only.
struct String;
void osLastFileErrorText(String* text);
// The same reason as a code that another thread can turn into its text
// later; 0 is no error.
i32 osLastFileErrorCode();
void osFileErrorText(i32 code, String* text);
// Text on the process's standard error, for problems a user must see even
// where no screen shows the debug output.
void osWriteStandardError(const char* text, i64 length);

// Listing: entries come in the system's order, "." and ".." included.
OsFileError osOpenDirectory(const char* path, void** handle);
bool osReadDirectory(void* handle, OsDirectoryEntry* entry);
void osCloseDirectory(void* handle);

// ---- Machine and user: app folder, names, BIOS, OS version ---------------------
struct String;
// The user's documents folder without a final "/" (XDG documents folder, else
// ~/Documents), made when missing; false when none is known or it cannot be
// made, with the folder that was tried (empty without a home folder).
bool osGetDocumentsFolder(String* folder);
bool osGetUserName(String* name);
bool osGetComputerName(String* name);
// Firmware maker and product. An unreadable maker is a text naming the
// failure; an unreadable or empty product is the computer's name.
void osGetBiosStrings(String* maker, String* product);
// Release id (the distribution's name and version) and kernel version, with a
// text naming the failure in place of a value that cannot be read.
void osGetOsVersion(String* releaseId, String* version);
// The IPv4 name servers the system is configured with, as dotted texts, at most
// capacity of them; 0 when there are none or the configuration is unreadable.
i32 osGetDnsServerTexts(String* servers, i32 capacity);

// ---- Window, OpenGL context and input ------------------------------------------
// One window per process, used only from the window thread.
bool osCreateWindow(const char* title, i32 width, i32 height);
void osDestroyWindow();
// The window's icon from 8-bit RGBA pixels, rows top first, stride bytes apart.
void osSetWindowIcon(const u8* rgba, i32 width, i32 height, i32 stride);
// A 4.3 core-profile context with the debug flag (double-buffered RGBA, 8-bit
// alpha, 16-bit depth), made current on this thread; false to try again later.
bool osCreateOpenGlContext();
void* osGetOpenGlProcAddress(const char* name);
bool osSetSwapInterval(i32 interval);
// The drawing surface's size in pixels as the window system has it, which
// can differ from what was last asked of the window.
bool osGetClientSize(i32* width, i32* height);
void osSwapBuffers();
// The window is hidden or minimised: nothing drawn would be seen.
bool osWindowIsHidden();
// True once after the window's content was lost or uncovered (shown again,
// restored, exposed), which the frame must then draw again.
bool osTakeWindowContentLost();
// Frames a second of the display the window is on; 0 when unknown.
i32 osDisplayRefreshRate();

enum OsInputEventKind : u32 {
  OsEventNone = 0,
  OsEventQuit = 1,         // the window was closed
  OsEventFocus = 2,        // the window gained or lost the keyboard
  OsEventKey = 3,          // key: Windows virtual-key code (left/right modifiers 160-165)
  OsEventText = 4,         // codePoint: one typed character of the system's layout
  OsEventMouseButton = 5,  // key: 1 left, 2 right, 4 middle; x, y
  OsEventMouseMove = 6,    // x, y; buttons: bit 0 left, bit 1 right
  OsEventMouseWheel = 7,   // dy: 120 units per notch, positive away from the user
  OsEventRawMouse = 8,     // dx, dy: relative motion, y downwards
  OsEventTouch = 9,        // touchPhase, touchId; x, y
  OsEventHidReport = 10,   // report, reportLength, device: one input report of a raw HID pad
};
enum OsTouchPhase : u32 { OsTouchDown = 0, OsTouchMove = 1, OsTouchUp = 2 };

// A HID device by its ids and its top-level usage.
struct OsHidDeviceId {
  u16 vendor, product;
  u16 usagePage, usage;
};

// Positions are pixels of the client area from its top-left corner.
struct OsInputEvent {
  u32 kind;
  i32 key;
  u32 down;
  u32 repeat;
  u32 altHeld;
  i32 codePoint;
  i32 x, y;
  i32 dx, dy;
  u32 buttons;
  u32 touchPhase;
  i64 touchId;
  // Byte 0 is the report id (0 for a device without numbered reports); the
  // bytes stay valid until the next osPollInputEvents.
  const u8* report;
  u32 reportLength;
  OsHidDeviceId device;
};
// Takes up to capacity pending events; returns how many were written.
i32 osPollInputEvents(OsInputEvent* events, i32 capacity);

// 0 windowed (back to the saved placement), 1 borderless full screen on the
// window's display. False when the switch failed or the window does not yet
// cover the display (asked again next frame, which carries it on).
bool osSetWindowMode(u32 mode);
// 0 visible and free, 1 hidden and held in the window (relative motion).
void osSetCursorMode(u32 mode);
void osSetArrowCursor();

// The first connected game pad in the XInput layout: buttons are XInput's
// bits (0x1 D-pad up, 0x2 down, 0x4 left, 0x8 right, 0x10 start, 0x20 back,
// 0x40 left thumb, 0x80 right thumb, 0x100 left shoulder, 0x200 right
// shoulder, 0x1000 A, 0x2000 B, 0x4000 X, 0x8000 Y), sticks -32768..32767
// with y up, triggers 0..255.
struct OsGamePad {
  i32 number;
  u16 buttons;
  u8 leftTrigger, rightTrigger;
  i16 thumbLX, thumbLY, thumbRX, thumbRY;
};
bool osPollGamePad(OsGamePad* pad);

// Asks for the input reports of these HID devices (at most 8) wherever the
// user may read them; they arrive as OsEventHidReport events.
void osRegisterHidDevices(const OsHidDeviceId* devices, i32 count);

// ---- Sound output --------------------------------------------------------------
// One output device playing a looping buffer of 192,000 bytes (2 s of 48 kHz
// mono signed 16-bit samples) round and round. Offsets are bytes into it. The
// device reads at the play cursor; the bytes from there up to the write
// cursor are on their way out and must not be changed. What the device has
// played turns to silence, so a writer that falls behind leaves a gap rather
// than repeating old sound.
struct OsSoundOutput;
// Opens the default device and starts the buffer playing, silent; null when
// there is no device (the system then runs without sound). Quiet: a machine
// without a sound device gets no output from the sound library.
OsSoundOutput* osOpenSoundOutput();
bool osGetSoundCursors(OsSoundOutput* output, u32* playCursor, u32* writeCursor);
// Copies count samples to the buffer at offset, wrapping at its end; those
// the device has already passed are left out, as they would play a whole
// loop late. False when nothing was written.
bool osWriteSoundBuffer(OsSoundOutput* output, u32 offset, const i16* samples, u32 count);
// Stops the device; what it has taken from the buffer is played out.
void osCloseSoundOutput(OsSoundOutput* output);

// ---- Sockets -------------------------------------------------------------------
// Non-blocking sockets. Every call answers an error code in the numbering the
// socket layer's texts use (Winsock's: 10035 would block, 10048 address in
// use, ...); 0 is success. Addresses travel as AddressRecords.
struct AddressRecord;

enum OsSocketError : i32 {
  OsSocketOk = 0,
  OsSocketWouldBlock = 10035,
  OsSocketInProgress = 10036,
  OsSocketAlreadyInProgress = 10037,
  OsSocketMessageTooLong = 10040,
  OsSocketFamilyNotSupported = 10047,
  OsSocketAddressInUse = 10048,
  OsSocketNetworkUnreachable = 10051,
  OsSocketAlreadyConnected = 10056,
  OsSocketServiceNotFound = 10108,  // the Bluetooth device does not offer the service
};

// kind: 0 datagram UDP, 1 stream TCP, 3 stream RFCOMM, 4 raw UDP. Sockets are
// created non-blocking and close-on-exec.
i32 osSocketCreate(u8 family, u32 kind, i32* handle);
i32 osSocketSetNonBlocking(i32 handle);
i32 osSocketSetReceiveBuffer(i32 handle, i32 bytes);
i32 osSocketSetHeaderIncluded(i32 handle, u8 family);
i32 osSocketSetBroadcast(i32 handle);
// Sends small writes at once instead of holding them for the peer's ACK.
i32 osSocketSetNoDelay(i32 handle);
// local: family 4 or 6 with an address and port (zero address = any).
i32 osSocketBind(i32 handle, u8 family, const AddressRecord* local);
i32 osSocketLocalPort(i32 handle, u16* port);
// Called once per poll: 10035 while the first attempt starts, 10037 while it
// runs, 0 once connected, 10056 after that, the failure once it failed (the
// next call starts a new attempt).
i32 osSocketConnect(i32 handle, const AddressRecord* remote);
// The same for an RFCOMM socket, to the given channel (1-30) of the device.
i32 osSocketConnectRfcomm(i32 handle, const AddressRecord* remote, u8 channel);
i32 osSocketListen(i32 handle, i32 backlog);
// 10035 when nobody is waiting; the accepted socket is non-blocking.
i32 osSocketAccept(i32 handle, u8 family, i32* client, AddressRecord* source);
// Sends what it can: *sent may be less than length on a stream socket.
// destination null sends on a connected socket.
i32 osSocketSend(i32 handle, const void* data, u32 length, const AddressRecord* destination, u32* sent);
// kind as at creation. 10035 when nothing is waiting. A datagram longer than
// capacity answers 10040 and is consumed, with *received its real length.
// source gets the family and the sender's address (family only on streams).
i32 osSocketReceive(i32 handle, u32 kind, u8 family, void* buffer, u32 capacity, u32* received,
                    AddressRecord* source);
void osSocketClose(i32 handle);

// ---- Network interfaces, gateway and DNS servers -------------------------------
struct String;
// Local addresses (port 0) with their interface names, in the system's order;
// filter 0 lists every family, 4 or 6 only that one. Answers the count.
i32 osListLocalAddresses(AddressRecord* addresses, String* names, i32 max, u32 familyFilter);
// Puts a list of up to 16 addresses in place of the machine's, answered with
// the same filter and limit (tests give screens more interfaces than the
// machine has); a count below 0 gives the machine's list back.
void osReplaceLocalAddresses(const AddressRecord* addresses, const String* names, i32 count);
// The IPv4 gateway of the first wireless interface's default route; false
// when there is none.
bool osReadWifiGateway(AddressRecord* gateway);

// ---- H.264 decoder -------------------------------------------------------------
// (none yet)

// ---- PDF page rendering --------------------------------------------------------
// Used from the file thread only.
struct OsPdfDocument;
enum OsPdfResult : u32 {
  OsPdfOk = 0,
  OsPdfLoadFailed = 1,  // not a PDF, damaged, or locked with a password
  OsPdfNoSuchPage = 2,
  OsPdfRenderFailed = 3,
  OsPdfOutOfMemory = 4,
};
// Loads a document from a copy of the bytes (the caller may free them).
OsPdfResult osLoadPdfDocument(const u8* data, u64 size, OsPdfDocument** document);
void osReleasePdfDocument(OsPdfDocument* document);
// The page's size as shown (its crop box, turned by its rotation), in points.
OsPdfResult osGetPdfPageSize(OsPdfDocument* document, u32 pageIndex, f64* width, f64* height);
// Renders the whole page scaled to exactly width x height on opaque white as
// tightly packed RGBA rows; fails when that needs more than capacity bytes.
OsPdfResult osRenderPdfPage(OsPdfDocument* document, u32 pageIndex, u32 width, u32 height, u8* pixels,
                            u64 capacity);

// ---- Bluetooth -----------------------------------------------------------------
// One paired device and the service classes it offers (16 bytes each, in
// their standard byte order).
struct OsBluetoothDevice {
  char name[254];  // UTF-8, NUL-terminated
  u8 address[6];  // most significant byte first
  u32 serviceCount;
  u8 services[32][16];
};
enum OsBluetoothStatus : u32 {
  OsBluetoothOk = 0,
  OsBluetoothUnavailable = 1,  // no Bluetooth service, adapter or kernel support
  OsBluetoothQueryFailed = 2,
};
// Lists up to capacity paired devices into devices; *count gets how many.
u32 osListPairedBluetoothDevices(OsBluetoothDevice* devices, i32 capacity, i32* count);
// The RFCOMM channel on which the device (6 bytes, most significant first)
// offers the service class (16 bytes in text order), asked of the device's
// service discovery. Blocks for as long as the device takes to answer
// (seconds when it is out of range), so never on the window thread. An error
// in the socket numbering, 0 with *channel set on success.
i32 osLookupRfcommChannel(const u8 device[6], const u8 serviceClass[16], u8* channel);

// ---- File picker ---------------------------------------------------------------
enum OsFilePickerResult : u32 {
  OsFilePicked = 0,
  OsFilePickerCancelled = 1,
  OsFilePickerUnavailable = 2,  // no desktop file chooser answered
  OsFilePickerNoResult = 3,     // it answered, but with nothing usable
};
// Shows the desktop's file chooser and waits for the user; the chosen file's
// absolute path on success.
OsFilePickerResult osPickFile(String* path);

// ---- Web links and clipboard ---------------------------------------------------
// Opens an http or https address in the user's browser, the address passed as
// one argument and never through a shell; false for any other text.
bool osOpenWebLink(const char* url);
// The clipboard's text as UTF-8 (at most capacity bytes); -1 when none.
i64 osGetClipboardText(u8* buffer, i64 capacity);
bool osSetClipboardText(const char* utf8, i64 length);

// ---- H.264 decoder -------------------------------------------------------------
// The system's H.264 decoder, low delay: Annex B units go in one or a few at
// a time (the units of one picture together let its slices decode side by
// side) and a picture comes out once its last slice is in. A decoder is used
// by one thread at a time.
struct OsH264Decoder;
// Null on failure, with error naming the call that failed and its code.
OsH264Decoder* osCreateH264Decoder(String* error);
// The program keeps its one decoder for its whole run; tests make and free
// their own.
void osDestroyH264Decoder(OsH264Decoder* decoder);
enum OsH264FeedResult : u32 {
  OsH264Accepted = 0,
  OsH264NotAccepting = 1,  // a picture waits: take it, then feed the unit again
  OsH264FeedFailed = 2,    // error set; the unit is dropped
};
OsH264FeedResult osFeedH264Unit(OsH264Decoder* decoder, const u8* unit, i64 length, String* error);
// The stream ended: the pictures the decoder still holds (for reordering)
// come out of the next takes; once they are out it takes a new stream.
void osEndH264Stream(OsH264Decoder* decoder);
enum OsH264PictureResult : u32 {
  OsH264NoPicture = 0,
  OsH264PictureTaken = 1,
  OsH264PictureRefused = 2,  // not 8-bit 4:2:0, or larger than the buffer: error set
};
// One decoded picture as NV12 into nv12 (capacity bytes): width x height
// luma bytes, then width x height / 2 bytes of interleaved U and V.
OsH264PictureResult osTakeH264Picture(OsH264Decoder* decoder, u8* nv12, i64 capacity, u32* width, u32* height,
                                      String* error);
// How often takes asked the library for a picture: a take asks only when a
// unit or the stream's end went in since the library last had none.
u64 osH264PictureQueries(const OsH264Decoder* decoder);
