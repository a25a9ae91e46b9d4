# vendor/ beside the executables holds links to the system's tools. Conversions look for the
# tools there and nowhere else, so a tool that is not found here makes its conversions fail.
set(PICTRAIL_VENDOR_DIR ${CMAKE_BINARY_DIR}/bin/vendor)
file(MAKE_DIRECTORY ${PICTRAIL_VENDOR_DIR})

# ImageMagick 7 names its program magick; ImageMagick 6's convert takes the same command line.
# convert-im6.q16 comes before convert so a wrapper called convert earlier on PATH is not taken.
find_program(PICTRAIL_TOOL_MAGICK NAMES magick convert-im6.q16 convert-im6 convert)
find_program(PICTRAIL_TOOL_CJPEG NAMES cjpeg)
# cjpeg's companion: a JPEG's extra markers removed without decoding it, before cjxl keeps it.
find_program(PICTRAIL_TOOL_JPEGTRAN NAMES jpegtran)
find_program(PICTRAIL_TOOL_GS NAMES gs)
# ImageMagick 6 writes AVIF without its alpha channel; libavif's encoder keeps it.
find_program(PICTRAIL_TOOL_AVIFENC NAMES avifenc)
# libjxl's encoder and decoder: ImageMagick 6 neither reads nor writes JPEG XL.
find_program(PICTRAIL_TOOL_CJXL NAMES cjxl)
find_program(PICTRAIL_TOOL_DJXL NAMES djxl)
# LibRaw's programs (Debian's libraw-bin): neither ImageMagick 6 nor libvips here reads a camera
# RAW file, and a decoder in a child process fails one file when it crashes.
find_program(PICTRAIL_TOOL_DCRAW_EMU NAMES dcraw_emu)
find_program(PICTRAIL_TOOL_RAW_IDENTIFY NAMES raw-identify)
find_program(PICTRAIL_TOOL_SIMPLE_DCRAW NAMES simple_dcraw)

foreach(pair "magick;PICTRAIL_TOOL_MAGICK" "cjpeg;PICTRAIL_TOOL_CJPEG" "gs;PICTRAIL_TOOL_GS"
             "avifenc;PICTRAIL_TOOL_AVIFENC" "cjxl;PICTRAIL_TOOL_CJXL" "djxl;PICTRAIL_TOOL_DJXL"
             "jpegtran;PICTRAIL_TOOL_JPEGTRAN"
             "dcraw_emu;PICTRAIL_TOOL_DCRAW_EMU" "raw-identify;PICTRAIL_TOOL_RAW_IDENTIFY"
             "simple_dcraw;PICTRAIL_TOOL_SIMPLE_DCRAW")
    list(GET pair 0 link)
    list(GET pair 1 var)
    set(target ${${var}})
    if(target)
        file(CREATE_LINK ${target} ${PICTRAIL_VENDOR_DIR}/${link} SYMBOLIC)
    else()
        file(REMOVE ${PICTRAIL_VENDOR_DIR}/${link})
        message(WARNING "Tool '${link}' not found: vendor/${link} is left out and "
                        "conversions that need it will fail")
    endif()
endforeach()
