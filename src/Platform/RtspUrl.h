#pragma once
// The check of a video address that a camera reports over the drone link,
// or that a listening ground station hands over the relay.
#include "Foundation/Types.h"

// An address is taken only as an "rtsp://" URL with a host (and at most a
// valid port) that fits the setting and holds no blanks or control
// characters: the link is unauthenticated and the text is saved in the
// settings file line by line.
bool isAcceptableRtspUrl(const u8* text, i64 length);
