# The layers of src/, lowest first, and the layers each one may use: the table of HACKING.md's
# "Layers". src/CMakeLists.txt builds one library a layer from it, and the test
# vardel_include_layers (CheckIncludeLayers.cmake) reads the includes against it.
#
# A new layer: its folder's name in vardel_layers above the layers that will use it, a
# vardel_layer_<name>_uses line, its library vardel_<name> in src/CMakeLists.txt linking the
# layers it uses, and its row in HACKING.md.

set(vardel_layers base h264 libav audio files mp4 muxer record plan describe convert preview
                  frontend cli gui)
set(vardel_layer_base_uses)
set(vardel_layer_h264_uses base)
set(vardel_layer_libav_uses base)
set(vardel_layer_audio_uses base libav)
set(vardel_layer_files_uses base)
set(vardel_layer_mp4_uses base files)
set(vardel_layer_muxer_uses base h264 audio mp4 files)
set(vardel_layer_record_uses base)
set(vardel_layer_plan_uses base)
set(vardel_layer_describe_uses base muxer record plan)
set(vardel_layer_convert_uses base muxer record plan)
set(vardel_layer_preview_uses base h264 libav record plan)
set(vardel_layer_frontend_uses base files describe convert)
set(vardel_layer_cli_uses base record plan describe convert frontend)
set(vardel_layer_gui_uses base plan describe convert preview frontend)
# Layers whose headers the dialog must not reach, directly or through the headers of others.
set(vardel_layers_hidden_from_gui mp4 files)

# Gives each layer's library, vardel_<layer>, an include root of its own that holds only its
# folder (<binary dir>/include-roots/<layer>/<layer> -> <source_dir>/<layer>), so that
# "h264/NalUnit.h" is found only where vardel_h264 is linked: an include against the layers,
# in either form, then fails to compile. Also fails the configuration when a library links a
# layer its row does not name, or exports the whole source folder. Call it once all the layers'
# libraries are made.
function(vardel_layer_include_roots source_dir)
  foreach(layer IN LISTS vardel_layers)
    set(target vardel_${layer})
    if(NOT TARGET ${target})
      continue()  # a layer that is not built here (the dialog without Qt)
    endif()
    set(root "${CMAKE_CURRENT_BINARY_DIR}/include-roots/${layer}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${source_dir}/${layer}" "${root}/${layer}" SYMBOLIC)
    # A library that still exports the whole source folder would show every layer to its users.
    get_target_property(exported ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(exported AND "${source_dir}" IN_LIST exported)
      message(FATAL_ERROR "${target} exports the whole source folder (${source_dir}): its include root replaces it")
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} INTERFACE "${root}")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      target_include_directories(${target} PUBLIC "${root}")
      get_target_property(links ${target} LINK_LIBRARIES)  # private and public links alike
    endif()
    foreach(link IN LISTS links)
      if(link MATCHES "^vardel_(.+)$" AND CMAKE_MATCH_1 IN_LIST vardel_layers
         AND NOT CMAKE_MATCH_1 IN_LIST vardel_layer_${layer}_uses)
        string(REPLACE ";" ", " uses "${vardel_layer_${layer}_uses}")
        if(NOT uses)
          set(uses "no other layer")
        endif()
        message(FATAL_ERROR "${target} links ${link}, but ${layer}/ may use ${uses}")
      endif()
    endforeach()
  endforeach()
endfunction()
