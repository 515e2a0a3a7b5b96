# These machines have no Bluetooth in the kernel: the screens' tests link a
# stand-in for the layer's RFCOMM calls (BluetoothStandIn.cpp) that maps a
# Bluetooth link onto a loopback TCP stream while a test switches it on, and
# can refuse the Bluetooth screen's work block. The names are the C++ ones.
target_link_options(${TEST_TARGET} PRIVATE
  -Wl,--wrap=_Z14osSocketCreatehjPi
  -Wl,--wrap=_Z21osLookupRfcommChannelPKhS0_Ph
  -Wl,--wrap=_Z21osSocketConnectRfcommiPK13AddressRecordh
  -Wl,--wrap=_Z13allocatePagesi
  -Wl,--wrap=_Z9freePagesPv)
