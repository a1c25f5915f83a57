# The player suite's build of the addon: the real module plus module/media_double_module.cpp,
# which scripts the tracks request and the media engine (media_double.h).
set(_src "${PROJECT_SOURCE_DIR}/src")
lumora_addon_module(lumora_guide_media_double liblumora_guide_media_double lumora_resources_full)
target_sources(lumora_guide_media_double PRIVATE "${CMAKE_CURRENT_LIST_DIR}/module/media_double_module.cpp")
target_include_directories(lumora_guide_media_double PRIVATE "${PROJECT_SOURCE_DIR}/tests")
if(TARGET integration_player)
  target_compile_definitions(integration_player PRIVATE
    LUMORA_MEDIA_DOUBLE_ADDON_PATH="$<TARGET_FILE:lumora_guide_media_double>")
  add_dependencies(integration_player lumora_guide_media_double)
endif()
