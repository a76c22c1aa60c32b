# Builds every JUCE module we use exactly once, into the static library `morva_juce`.
# The module targets are linked PRIVATE (so their sources compile only here) and their
# usage requirements (include directories, definitions, link libraries) are re-exported
# so that everything linking `morva_juce` sees the same JUCE configuration.

if(MORVA_TESTS_ENGINE_ONLY)
    # Sanitizer trees build only the engine and its tests: no GUI or plug-in modules.
    set(MORVA_JUCE_MODULES juce_core juce_events juce_data_structures
        juce_audio_basics juce_audio_formats juce_dsp)
else()
    set(MORVA_JUCE_MODULES
        juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
        juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors
        juce_audio_utils juce_dsp)
endif()

function(_morva_collect_usage target out_defs out_incs)
    set(defs "")
    set(incs "")
    set(queue ${target})
    set(seen "")
    while(queue)
        list(POP_FRONT queue t)
        if(t IN_LIST seen OR NOT TARGET ${t})
            continue()
        endif()
        list(APPEND seen ${t})
        get_target_property(aliased ${t} ALIASED_TARGET)
        if(aliased)
            list(APPEND queue ${aliased})
            continue()
        endif()
        get_target_property(d ${t} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(i ${t} INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(l ${t} INTERFACE_LINK_LIBRARIES)
        if(d)
            list(APPEND defs ${d})
        endif()
        if(i)
            list(APPEND incs ${i})
        endif()
        if(l)
            foreach(dep IN LISTS l)
                if(TARGET ${dep})
                    list(APPEND queue ${dep})
                endif()
            endforeach()
        endif()
    endwhile()
    list(REMOVE_DUPLICATES defs)
    list(REMOVE_DUPLICATES incs)
    set(${out_defs} ${defs} PARENT_SCOPE)
    set(${out_incs} ${incs} PARENT_SCOPE)
endfunction()

add_library(morva_juce STATIC)
set_target_properties(morva_juce PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

set(_morva_juce_targets "")
foreach(m IN LISTS MORVA_JUCE_MODULES)
    list(APPEND _morva_juce_targets juce::${m})
endforeach()

target_link_libraries(morva_juce PRIVATE ${_morva_juce_targets}
    juce::juce_recommended_config_flags)

target_compile_definitions(morva_juce PUBLIC
    JUCE_WEB_BROWSER=0
    # The editor's update check speaks HTTPS through libcurl, loaded when first used, so the
    # plug-in has no link-time dependency on it. Engine-only trees need no network at all.
    $<IF:$<BOOL:${MORVA_TESTS_ENGINE_ONLY}>,JUCE_USE_CURL=0,JUCE_USE_CURL=1>
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_MP3AUDIOFORMAT=1
    $<IF:$<BOOL:${MORVA_TESTS_ENGINE_ONLY}>,JUCE_PLUGINHOST_VST3=0,JUCE_PLUGINHOST_VST3=1>
    $<IF:$<BOOL:${MORVA_TESTS_ENGINE_ONLY}>,JUCE_PLUGINHOST_LV2=0,JUCE_PLUGINHOST_LV2=1>
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=0)

set(_all_defs "")
set(_all_incs "")
foreach(t IN LISTS _morva_juce_targets)
    _morva_collect_usage(${t} _d _i)
    list(APPEND _all_defs ${_d})
    list(APPEND _all_incs ${_i})
endforeach()
list(REMOVE_DUPLICATES _all_defs)
list(REMOVE_DUPLICATES _all_incs)
target_compile_definitions(morva_juce INTERFACE ${_all_defs})
target_include_directories(morva_juce SYSTEM INTERFACE ${_all_incs})

# Debian builds JUCE against the system codecs and image libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MORVA_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
target_link_libraries(morva_juce PUBLIC PkgConfig::MORVA_CODECS)
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(morva_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
find_package(Threads REQUIRED)
target_link_libraries(morva_juce PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
