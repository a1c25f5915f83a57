/*
 * Remembers the handle of the module this code lives in and finds embedded resources through it;
 * it also reads the window out of a DXGI swap chain. SetModuleHandle has to run before
 * FindModuleResource, which otherwise gives an empty result.
 */
#include <windows.h>
#include <dxgi.h>

#include <atomic>

#include "platform/module.h"

namespace lumora::platform {
namespace {
std::atomic<void*> g_module{nullptr};
}

void* ModuleHandle() { return g_module.load(); }

void SetModuleHandle(void* handle) { g_module.store(handle); }

ResourceBytes FindModuleResource(int id, ResourceType type) {
  HMODULE module = static_cast<HMODULE>(ModuleHandle());
  if (module == nullptr) return {};
  const wchar_t* typeName = type == ResourceType::Png ? L"PNG" : MAKEINTRESOURCEW(10) /* RT_RCDATA */;
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), typeName);
  if (info == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, info);
  if (loaded == nullptr) return {};
  const void* data = LockResource(loaded);
  const DWORD size = SizeofResource(module, info);
  if (data == nullptr || size == 0) return {};
  // The bytes point into the loaded module: nothing is copied or freed, and they last only while
  // it stays loaded.
  return {static_cast<const std::uint8_t*>(data), size};
}

void* GameWindowFromSwapChain(void* swapChain) {
  if (swapChain == nullptr) return nullptr;
  DXGI_SWAP_CHAIN_DESC desc{};
  if (FAILED(static_cast<IDXGISwapChain*>(swapChain)->GetDesc(&desc))) return nullptr;
  return desc.OutputWindow;
}

}  // namespace lumora::platform
