#pragma once

// GLib's headers use "signals" as a name, which Qt's headers define away: libvips comes first.
#include <vips/vips.h>

#include <QString>

// libvips' own format opened straight from its file, without a loader: declared among libvips'
// older calls, whose header brings many macros along.
extern "C" VipsImage *vips_image_new_mode(const char *filename, const char *mode);

// The libvips functions the fast engine calls.
#define PICTRAIL_VIPS_FUNCTIONS(X)                                                                 \
    X(vips_init)                                                                                   \
    X(vips_error_buffer)                                                                           \
    X(vips_error_clear)                                                                            \
    X(vips_block_untrusted_set)                                                                    \
    X(vips_operation_block_set)                                                                    \
    X(vips_cache_set_max)                                                                          \
    X(vips_cache_set_max_mem)                                                                      \
    X(vips_cache_set_max_files)                                                                    \
    X(vips_concurrency_set)                                                                        \
    X(vips_type_find)                                                                              \
    X(vips_thread_shutdown)                                                                        \
    X(vips_source_new_from_descriptor)                                                             \
    X(vips_target_new_to_descriptor)                                                               \
    X(vips_foreign_find_load_source)                                                               \
    X(vips_image_new_from_source)                                                                  \
    X(vips_image_get_page_height)                                                                  \
    X(vips_image_get_n_pages)                                                                      \
    X(vips_image_get_orientation)                                                                  \
    X(vips_image_get_orientation_swap)                                                             \
    X(vips_image_hasalpha)                                                                         \
    X(vips_image_set_progress)                                                                     \
    X(vips_image_set_kill)                                                                         \
    X(vips_thumbnail_source)                                                                       \
    X(vips_thumbnail_image)                                                                        \
    X(vips_image_new_mode)                                                                         \
    X(vips_image_write_to_file)                                                                    \
    X(vips_autorot)                                                                                \
    X(vips_resize)                                                                                 \
    X(vips_extract_band)                                                                           \
    X(vips_jpegsave_target)                                                                        \
    X(vips_pngsave_target)                                                                         \
    X(vips_gifsave_target)                                                                         \
    X(vips_webpsave_target)                                                                        \
    X(vips_tiffsave_target)                                                                        \
    X(vips_heifsave_target)                                                                        \
    X(vips_jxlsave_target)                                                                         \
    X(vips_jpegsave_buffer)                                                                        \
    X(vips_webpsave_buffer)                                                                        \
    X(vips_heifsave_buffer)                                                                        \
    X(vips_image_copy_memory)                                                                      \
    X(vips_extract_area)                                                                           \
    X(vips_colourspace)                                                                            \
    X(vips_bandjoin_const1)                                                                        \
    X(vips_cast_uchar)                                                                             \
    X(vips_image_write_to_memory)                                                                  \
    X(vips_image_get_array_int)                                                                    \
    X(vips_arrayjoin)                                                                              \
    X(vips_rot)                                                                                    \
    X(vips_flip)                                                                                   \
    X(vips_image_set_int)                                                                          \
    X(g_free)                                                                                      \
    X(g_object_unref)                                                                              \
    X(g_log_set_handler)                                                                           \
    X(g_signal_connect_data)                                                                       \
    X(vips_icc_transform)                                                                          \
    X(vips_copy)                                                                                   \
    X(vips_image_remove)                                                                           \
    X(vips_image_get_fields)                                                                       \
    X(g_strfreev)                                                                                  \
    X(vips_image_set_blob_copy)                                                                    \
    X(vips_image_get_typeof)                                                                       \
    X(vips_image_get_blob)                                                                         \
    X(vips_flatten)                                                                                \
    X(vips_array_double_new)                                                                       \
    X(vips_area_unref)

// libvips, loaded when the fast engine first needs it rather than linked into the program.
// libvips brings some eighty libraries with it (16 MiB of resident memory and 45 ms of start-up
// before it does anything); linked, every process would map them, though only the fast engine
// uses them. Loaded on demand, a program on the tools, the default, never does.
//
// Each pointer has the type of libvips' own declaration, so calls are checked as direct ones.
struct VipsLibrary
{
#define PICTRAIL_VIPS_POINTER(name) decltype(&::name) name = nullptr;
    PICTRAIL_VIPS_FUNCTIONS(PICTRAIL_VIPS_POINTER)
#undef PICTRAIL_VIPS_POINTER

    // Loads libvips and resolves every function, once for the process (later calls wait for the
    // first). Null when libvips is missing or lacks a function; *Error then says why.
    static const VipsLibrary *Load(QString *Error);
};
