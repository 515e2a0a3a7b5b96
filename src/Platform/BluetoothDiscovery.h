#pragma once
// Paired Bluetooth devices, listed once a second on their own thread.
#include "Platform/StateBlock.h"

// The thread procedure; returns when the running flag is cleared.
i32 bluetoothScanThread(WindowsAndApplicationMemory* block);
// One pass: list the devices and publish them.
void runBluetoothScanPass(WindowsAndApplicationMemory* block);
// Milliseconds to wait before the next pass: a second while Bluetooth
// answers; while the system says it has none (no bus, no BlueZ), twice the
// last wait up to a minute, so a machine without it is not asked every second
// for ever, and one that gains it is seen within a minute.
enum : u32 { BluetoothScanPauseMs = 1000, BluetoothScanLongestPauseMs = 60000 };
u32 nextBluetoothScanPause(u32 lastPause, u32 status);
void publishBluetoothDevices(BluetoothExchange* exchange, const BluetoothDeviceList* list);
// The frame's take-over of the newest list.
const BluetoothDeviceList* takeNewestBluetoothDevices(BluetoothExchange* exchange);

// True once the discovery found the system has no Bluetooth at all.
bool bluetoothIsUnavailable();

// Opens a web page (http or https only) or, for "BluetoothSettings", asks the
// pilot to pair in the system's settings, or says the computer has no
// Bluetooth. Returns the status text to show (empty when the link was opened).
String openExternalLink(String target);
