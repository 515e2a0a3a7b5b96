#pragma once
// Paired Bluetooth devices, listed once a second on their own thread.
#include "Platform/StateBlock.h"

// The thread procedure; returns when the running flag is cleared.
i32 bluetoothScanThread(WindowsAndApplicationMemory* block);
// One pass: list the devices and publish them.
void runBluetoothScanPass(WindowsAndApplicationMemory* block);
void publishBluetoothDevices(BluetoothExchange* exchange, const BluetoothDeviceList* list);
// The frame's take-over of the newest list.
const BluetoothDeviceList* takeNewestBluetoothDevices(BluetoothExchange* exchange);

// Opens a web page (http or https only) or, for "BluetoothSettings", asks the
// pilot to pair in the system's settings. Returns the status text to show
// (empty when the link was opened).
String openExternalLink(String target);
