// Filling a host interface record, for the hosts of our own: the preview host and the test
// hosts. Each names its entries as static functions of one class; the addon itself only reads
// the record.
#pragma once

#include "shell/host_api.h"

namespace lumora {

// A record with every entry the addon uses taken from `Entries` (Alloc, Free, RegisterRender,
// DeregisterRender, Log, AddonDirectory, RegisterKeybind, DeregisterKeybind, LoadTexture,
// AddQuickAccess, RemoveQuickAccess) and the gaps left empty.
template <typename Entries>
HostApi MakeHostRecord(void* imguiContext, void* swapChain = nullptr) {
  HostApi api{};
  api.swapChain = swapChain;
  api.imguiContext = imguiContext;
  api.imguiAlloc = &Entries::Alloc;
  api.imguiFree = &Entries::Free;
  api.registerRender = &Entries::RegisterRender;
  api.deregisterRender = &Entries::DeregisterRender;
  api.log = &Entries::Log;
  api.getAddonDirectory = &Entries::AddonDirectory;
  api.registerKeybind = &Entries::RegisterKeybind;
  api.deregisterKeybind = &Entries::DeregisterKeybind;
  api.loadTextureFromResource = &Entries::LoadTexture;
  api.addQuickAccess = &Entries::AddQuickAccess;
  api.removeQuickAccess = &Entries::RemoveQuickAccess;
  return api;
}

}  // namespace lumora
