// The portable transport tables again, on the WinHTTP URL splitter and the mingw runtime.
#include "../../unit/transport/media_transport_test.cpp"
