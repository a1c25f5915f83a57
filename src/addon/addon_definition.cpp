/*
 * Keeps the one constant definition record in static storage, so the pointer handed out stays
 * valid for as long as the library is loaded.
 */
#include "lumora/build_config.h"
#include "addon/addon_lifecycle.h"

namespace lumora {
namespace {

const AddonDefinition kDefinition = {
    kAddonSignature,
    kHostApiVersion,
    kAddonName,
    {2, 0, 2, 0},
    build_config::kAuthor,
    "【激战2的青岚】视频攻略大全",
    &AddonLoad,
    &AddonUnload,
    0,
    kUpdateProviderDirect,
    build_config::kUpdateLink,
};

}  // namespace

const AddonDefinition* AddonDefinitionRecord() { return &kDefinition; }

}  // namespace lumora
