/*
 * Compares fixed 32-byte camera text fields with their zero padding counted, and points at the
 * stream address inside a slot's kept message once one is held.
 */
#include "DroneLink/CameraRecords.h"

#include <cstring>

bool cameraFieldEquals(const u8 field[32], const char* text) {
  u8 padded[32] = {};
  size_t length = strlen(text);
  if (length > sizeof padded) return false;
  memcpy(padded, text, length);
  return memcmp(field, padded, sizeof padded) == 0;
}

const u8* cameraSlotStreamUri(const CameraSlot* slot) {
  if (slot->streamInformation.copy.writer.position <= 0) return nullptr;
  return slot->streamInformation.bytes + slot->streamUriOffset;
}
