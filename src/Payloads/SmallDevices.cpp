// The Nimbril Dropper's command, the strobe that the ground station switches
// between day and night settings by flight situation, and the router
// board's information and text console.
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/VehicleState.h"
#include "Payloads/PayloadState.h"
#include "Foundation/ByteReader.h"
#include "Foundation/DateTime.h"
#include "Platform/Preferences.h"

namespace {

// Compared with height squared plus ground distance squared, which saves the square root.
const f64 StrobeNearSquaredMetres = 2090.3184;  // 45.72 m slant distance
const f64 StrobeNearHeightMetres = 15.24;
const u8 ConsoleInputMarker = 5;

// Reads one zero-terminated text and moves at past its terminator, so repeated calls walk through
// a list. Without a terminator the text runs to end; at end it is empty.
String readDeviceText(const u8* body, i32 end, i32* at) {
  i32 start = *at;
  i32 stop = start;
  while (stop < end && body[stop] != 0) ++stop;
  *at = stop < end ? stop + 1 : end;
  return stringFromBytes(body + start, stop - start);
}

// The new stamp restarts the time for which the counter is held.
void raiseStrobeChange(StrobeState* s, i64 now) {
  s->changeCounter++;
  s->changeTime = now;
}

}  // namespace

// Sends the counters and the loaded cone number periodically, once the dropper has been heard. The
// packet goes to the address its status came from, not to the link's destination.
void controlNimbrilDropper(NimbrilDropperState* n, const Preferences* p, const PayloadLink* link, i64 now) {
  if (now - n->dropCounterTime > PayloadCounterHoldMicroseconds) n->dropCounter = 0;
  if (now - n->reloadCounterTime > PayloadCounterHoldMicroseconds) n->reloadCounter = 0;
  if (now - n->lastSendTime < PayloadCommandPeriodMicroseconds || n->lastStatusTime == 0) return;
  const u8 body[3] = {n->dropCounter, n->reloadCounter, p->nimbrilDropperNumberOfConesLoaded};
  // The link's sequence is advanced on a copy and stored back only after a successful send.
  // lastSendTime also stays on failure, so the next call tries again.
  u8 sequence = *link->mavlinkSequence;
  if (!sendPayloadPacket(n->address, link, &sequence, &n->sequence, PayloadNimbrilCommand, body, sizeof body, 0,
                         now)) {
    return;
  }
  *link->mavlinkSequence = sequence;
  n->lastSendTime = now;
}

i32 handleStrobeMessage(const u8* body, i32 length, u8 type, StrobeState* s, i64 now, i64 localWallTime) {
  if (type == PayloadStrobeStatus && length >= 3) {
    s->intensity = body[0];
    s->pattern = body[1];
    // When the strobe falls back to mode 0 from another mode, the wanted mode is forgotten and
    // chosen anew below.
    if (body[2] == 0 && s->appMode != 0) s->wantedAppMode = 0;
    s->appMode = body[2];
    // With no wanted mode yet, a strobe in mode 0 gets day (2) or night (3) by local hour: 18:59
    // is still day, 19:00 is night. A strobe already in another mode keeps its settings, which are
    // taken over as the wanted ones.
    if (s->wantedAppMode == 0) {
      if (s->appMode == 0) {
        i32 hour = dateTimeFromMilliseconds(localWallTime).hour;
        s->wantedAppMode = hour >= 7 && hour <= 18 ? 2 : 3;
      } else {
        s->wantedAppMode = s->appMode;
        s->wantedIntensity = s->intensity;
        s->wantedPattern = s->pattern;
      }
    }
    s->lastStatusTime = now;
    return 1;
  }
  if (type == PayloadStrobeTime) {
    // Takes only whole four-byte values, ten at most; a body of 10 bytes updates two and leaves
    // the rest as they were.
    for (i32 i = 0; i < 10 && (i + 1) * 4 <= length; ++i) s->usageMinutes[i] = loadU32Be(body + i * 4);
    s->lastTimeCountersTime = now;
    return 1;
  }
  if (type == PayloadStrobeInformation) {
    i32 at = 0;
    s->compileTime = readDeviceText(body, length, &at);
    s->programVersion = readDeviceText(body, length, &at);
    s->lastInformationTime = now;
    return 1;
  }
  return 0;
}

void controlStrobe(StrobeState* s, const VehicleState* v, const PayloadLink* link, i64 now) {
  // A request is taken over even when no status is fresh. It comes before the expiry check, so the
  // counter it raises carries a new stamp and survives.
  if (s->requestPending) {
    raiseStrobeChange(s, now);
    s->wantedIntensity = s->pendingIntensity;
    s->wantedPattern = s->pendingPattern;
    s->wantedAppMode = s->pendingAppMode;
    s->requestPending = 0;
  }
  if (now - s->changeTime > PayloadCounterHoldMicroseconds) s->changeCounter = 0;
  if (s->lastStatusTime == 0 || now - s->lastStatusTime > StrobeFreshMicroseconds) return;
  if (now - s->lastSendTime < PayloadCommandPeriodMicroseconds || freeSendSlots(link->socket) < 1) return;
  // Modes 2 and 3 work out intensity and pattern here on each send and override the wanted values;
  // other modes send them as requested.
  if (s->wantedAppMode == 2 || s->wantedAppMode == 3) {
    bool day = s->wantedAppMode == 2;
    // Without a home or a position the distance counts as 0, and height alone decides.
    f64 d2 = 0;
    if (v->homeTime != 0 && v->positionTime != 0) {
      LngLat home = getHomePosition(v);
      LngLat here = getDronePosition(v);
      d2 = getSquaredGroundDistance(home, here);
    }
    f64 h = v->relativeAltitude;
    u32 intensity, pattern;
    // Near settings apply unless flying beyond either limit. At 40 m out and 10 m up the sum is
    // 1700, which is near; at 16 m up the height limit alone makes it far.
    if (v->modeClass < FlightModeFlying || (h * h + d2 <= StrobeNearSquaredMetres && h <= StrobeNearHeightMetres)) {
      pattern = 1;
      if (v->modeClass < FlightModeArmedOnGround) intensity = day ? 3 : 2;
      else intensity = day ? 4 : 3;
    } else {
      intensity = 3;
      pattern = day ? 3 : 2;
    }
    s->wantedIntensity = intensity;
    s->wantedPattern = pattern;
    // Compares with what the strobe last reported, so the counter is raised again at each send
    // until the status matches.
    if (intensity != s->intensity || pattern != s->pattern || s->wantedAppMode != s->appMode) {
      raiseStrobeChange(s, now);
    }
  }
  const u8 body[4] = {(u8)s->wantedIntensity, (u8)s->wantedPattern, (u8)s->wantedAppMode, s->changeCounter};
  if (sendPayloadPacket(link->destination, link, link->mavlinkSequence, &s->sequence, PayloadStrobeCommand, body,
                        sizeof body, 0, now)) {
    s->lastSendTime = now;
  }
}

i32 handleRouterMessage(const u8* body, i32 length, u8 type, RouterBoardState* r, i64 now) {
  if (type == PayloadRouterInformation) {
    i32 at = 0;
    r->compileTime = readDeviceText(body, length, &at);
    r->programVersion = readDeviceText(body, length, &at);
    r->lastMessageTime = now;
    return 1;
  }
  // The first body byte is skipped. The text is taken up to and including its zero byte, so that
  // stored texts stay separated.
  if (type == PayloadRouterConsoleOutput) {
    i64 n = 0;
    if (length > 1) {
      const u8* nul = (const u8*)memchr(body + 1, 0, (size_t)(length - 1));
      n = nul ? nul - (body + 1) + 1 : length - 1;
    }
    // A length outside the buffer would make the moves below run out of bounds, so the console
    // starts again empty.
    if (r->consoleLength < 0 || r->consoleLength > RouterConsoleCapacity) r->consoleLength = 0;
    i64 excess = r->consoleLength + n - RouterConsoleCapacity;
    // Drops just enough of the oldest text to fit the new. With 2 bytes free and 5 arriving, the
    // first 3 go and the console ends exactly full.
    if (excess > 0) {
      memmove(r->console, r->console + excess, (size_t)(r->consoleLength - excess));
      r->consoleLength -= excess;
    }
    memcpy(r->console + r->consoleLength, body + 1, (size_t)n);
    r->consoleLength += n;
    r->lastMessageTime = now;
    return 1;
  }
  return 0;
}

void sendRouterConsoleInput(RouterBoardState* r, const PayloadLink* link, i64 now) {
  if (!r->inputPending) return;
  u8 body[PayloadMaxBodyLength];
  ByteWriter w = makeByteWriter(body, sizeof body);
  writeByte(ConsoleInputMarker, &w);
  // Two bytes are kept back for the marker and the closing zero; longer input is cut to fit.
  i64 room = (i64)sizeof body - 2;
  writeBytes(r->pendingInput.text, r->pendingInput.length < room ? r->pendingInput.length : room, &w);
  writeByte(0, &w);
  if (!sendPayloadPacket(link->destination, link, link->mavlinkSequence, &r->sequence, PayloadRouterConsoleInput,
                         body, (i32)w.position, 0, now)) {
    return;  // stays pending for a later frame
  }
  // Cleared only after the packet has its send slot, so a full ring does not lose the typed line.
  r->inputPending = 0;
  r->lastInputTime = now;
  r->pendingInput = emptyString();
}
