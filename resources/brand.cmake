# Brand resources: the typefaces and the maker's pictures, in the OrvaneHwBrand binary-data set.
# Roboto Condensed comes from Debian's fonts-roboto-unhinted, DM Sans from the pinned npm package that
# scripts/setup.sh unpacks; the pictures are made by tools/zq-art and committed.
set(ZQ_ROBOTO_DIR "/usr/share/fonts/truetype/roboto/unhinted" CACHE PATH "Folder holding RobotoCondensed-Regular.ttf and -Bold.ttf")
set(ZQ_DMSANS_DIR "$ENV{HOME}/.cache/orvane/fonts/dm-sans-0.4.2" CACHE PATH "Folder holding DMSans-Regular.ttf and -Bold.ttf")

set(ZQ_BRAND_FONTS
    "${ZQ_DMSANS_DIR}/DMSans-Regular.ttf"
    "${ZQ_DMSANS_DIR}/DMSans-Bold.ttf"
    "${ZQ_ROBOTO_DIR}/RobotoCondensed-Regular.ttf"
    "${ZQ_ROBOTO_DIR}/RobotoCondensed-Bold.ttf")

foreach(font IN LISTS ZQ_BRAND_FONTS)
    if(NOT EXISTS "${font}")
        message(FATAL_ERROR "Brand font missing: ${font}\n"
                            "Run scripts/setup.sh (it installs fonts-roboto-unhinted and unpacks DM Sans), "
                            "or point ZQ_ROBOTO_DIR / ZQ_DMSANS_DIR at folders holding the files.")
    endif()
endforeach()

set(ZQ_BRAND_IMAGES
    "${CMAKE_CURRENT_LIST_DIR}/brand/brandWordmark.png"
    "${CMAKE_CURRENT_LIST_DIR}/brand/brandWordmarkInk.png"
    "${CMAKE_CURRENT_LIST_DIR}/brand/brandMark.png")
# The generator makes these. A tree without them still builds, so the generator itself can be built to draw them.
set(ZQ_BRAND_PRESENT_IMAGES "")
foreach(picture IN LISTS ZQ_BRAND_IMAGES)
    if(EXISTS "${picture}")
        list(APPEND ZQ_BRAND_PRESENT_IMAGES "${picture}")
    else()
        message(WARNING "Brand picture missing: ${picture} (run zq-art resources to draw it)")
    endif()
endforeach()

juce_add_binary_data(OrvaneHwBrand NAMESPACE OrvaneHwBrand HEADER_NAME OrvaneHwBrand.h
    SOURCES ${ZQ_BRAND_FONTS} ${ZQ_BRAND_PRESENT_IMAGES})
target_link_libraries(ZqT42 PRIVATE OrvaneHwBrand)

# JUCE 7.0.5 regenerates a binary-data set only when its list of files changes, not when a file does:
# touching the list whenever an input is newer makes edited pictures and texts reach the build.
function(zq_track_binary_data_inputs target)
    set(list_file "${CMAKE_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode/input_file_list")
    set(stamp "${CMAKE_BINARY_DIR}/juce_binarydata_${target}/inputs.stamp")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND "${CMAKE_COMMAND}" -E touch "${list_file}"
        COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
        DEPENDS ${ARGN}
        VERBATIM)
    add_custom_target(${target}Inputs DEPENDS "${stamp}")
    add_dependencies(${target} ${target}Inputs)
endfunction()

zq_track_binary_data_inputs(OrvaneHwBrand ${ZQ_BRAND_FONTS} ${ZQ_BRAND_PRESENT_IMAGES})
zq_track_binary_data_inputs(DiDedData ${ZQ_UNIT_RESOURCES})
