// The calling thread's COM apartment (Windows); nothing to do elsewhere.
#pragma once

namespace lumora::platform {

// Joins the multithreaded apartment; false when that fails. Each success is paired with one
// LeaveApartment on the same thread.
bool EnterMultithreadedApartment();
void LeaveApartment();

}  // namespace lumora::platform
