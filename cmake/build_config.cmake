# Build-time values: server origins, host names and the addon's own identity. Defaults are the
# production values; the catalog and download servers are placeholders that the maker sets.
set(LUMORA_CATALOG_ORIGIN "https://guides.lumora.example" CACHE STRING "Catalog server origin")
set(LUMORA_CATALOG_PATH "/api/internal/content/guides" CACHE STRING "Catalog API path")
set(LUMORA_WEB_ORIGIN "https://www.bilibili.com" CACHE STRING "Video service web origin")
set(LUMORA_API_HOST "api.bilibili.com" CACHE STRING "Video service API host")
set(LUMORA_PASSPORT_HOST "passport.bilibili.com" CACHE STRING "Video service passport host")
set(LUMORA_ACCOUNT_HOST "account.bilibili.com" CACHE STRING "Video service account host")
set(LUMORA_GAMES_PASSPORT_HOST "passport.biligame.com" CACHE STRING "Games passport host")
set(LUMORA_MEDIA_HOST_SUFFIX ".bilivideo.com" CACHE STRING "Media CDN host suffix")
set(LUMORA_DOWNLOAD_HOST "downloads.lumora.example" CACHE STRING "Helper download host")
set(LUMORA_AUTHOR "Lumora Guide makers" CACHE STRING "Author shown by the addon host")
set(LUMORA_UPDATE_LINK "https://downloads.lumora.example/releases/lumora-guide" CACHE STRING "Release page")
set(LUMORA_SEED_FILE "${PROJECT_SOURCE_DIR}/resources/catalog-seed.json" CACHE FILEPATH
    "Catalog export embedded as the built-in seed")
set(LUMORA_ICON_FILE "${PROJECT_SOURCE_DIR}/resources/icon.png" CACHE FILEPATH "Quick-access icon (PNG)")
set(LUMORA_FONT_DIR "/usr/share/fonts/opentype/noto" CACHE PATH
    "Linux: folder of Noto Sans CJK (NotoSansCJK-Regular.ttc); LUMORA_FONT_DIR in the environment overrides it")

# The media URL policy tests host names for this ending: without its leading dot a host such as
# "evilbilivideo.com" would pass.
if(NOT LUMORA_MEDIA_HOST_SUFFIX MATCHES "^\\.[^.]")
  message(FATAL_ERROR "LUMORA_MEDIA_HOST_SUFFIX must begin with \".\" and a name, as in \".bilivideo.com\"; "
                      "it is \"${LUMORA_MEDIA_HOST_SUFFIX}\"")
endif()

if(LUMORA_WINDOWS)
  set(LUMORA_PATH_SEPARATOR "\\\\")
else()
  set(LUMORA_PATH_SEPARATOR "/")
endif()

set(LUMORA_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in ${LUMORA_GENERATED_DIR}/lumora/build_config.h @ONLY)
