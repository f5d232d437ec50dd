#ifndef KZTYPEFIND_H
#define KZTYPEFIND_H

#include <gst/gst.h>

gboolean kz_type_find_register (GstPlugin * plugin);

#endif
