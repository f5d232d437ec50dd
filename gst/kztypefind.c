/* Typefinder for the three recording families: files with a magic are
 * certain, an index table or frame chunks found by scanning are likely. */
#include <string.h>

#include <gst/gst.h>

#include "kzchunk.h"
#include "kztypefind.h"

#define KZ_SCAN_BYTES 51200

static void
suggest (GstTypeFind * tf, guint probability, gint family)
{
  GstCaps *caps = gst_caps_new_simple ("video/x-kz-recording", "family", G_TYPE_INT, family, NULL);
  gst_type_find_suggest (tf, probability, caps);
  gst_caps_unref (caps);
}

static guint32
le32 (const guint8 * p)
{
  return (guint32) p[0] | ((guint32) p[1] << 8) | ((guint32) p[2] << 16) | ((guint32) p[3] << 24);
}

/* Headerless data: recorder marker or a frame chunk that is not a PALOR
 * one (those need their file header). */
static gboolean
scan_for_chunks (GstTypeFind * tf)
{
  guint size = KZ_SCAN_BYTES;
  const guint8 *data = NULL;
  while (size >= 20 && !(data = gst_type_find_peek (tf, 0, size)))
    size /= 2;
  /* AVI files hold "00dc" chunks too. */
  if (!data || memcmp (data, "RIFF", 4) == 0)
    return FALSE;
  for (guint p = 0; p + 20 <= size; ++p) {
    if (memcmp (data + p, "VorPdaxe", 8) == 0)
      return TRUE;
    if (memcmp (data + p, "00dc", 4) == 0) {
      gboolean palor = le32 (data + p + 12) == (le32 (data + p + 16) & 0xFFFC) && le32 (data + p + 4) == 25;
      return !palor;
    }
  }
  return FALSE;
}

static void
kz_type_find (GstTypeFind * tf, gpointer user)
{
  (void) user;
  const guint8 *head = gst_type_find_peek (tf, 0, 8);
  if (!head)
    return;
  if (memcmp (head, "PALORQFR", 8) == 0) {
    suggest (tf, GST_TYPE_FIND_MAXIMUM, KZ_FAMILY_PALOR);
  } else if (memcmp (head, "KZTMQFR ", 8) == 0) {
    suggest (tf, GST_TYPE_FIND_MAXIMUM, KZ_FAMILY_QFR);
  } else if (memcmp (head, "\x00\x80\x00\xC0", 4) == 0) {
    /* A frame table: frame chunks after it make it a QFR file. */
    const guint8 *after = gst_type_find_peek (tf, 32768, 4);
    if (after && memcmp (after, "00dc", 4) == 0)
      suggest (tf, GST_TYPE_FIND_NEARLY_CERTAIN, KZ_FAMILY_QFR_INDEXED);
    else
      suggest (tf, GST_TYPE_FIND_LIKELY, KZ_FAMILY_R520);
  } else if (scan_for_chunks (tf)) {
    suggest (tf, GST_TYPE_FIND_LIKELY, KZ_FAMILY_QFR_INDEXED);
  }
}

gboolean
kz_type_find_register (GstPlugin * plugin)
{
  GstCaps *caps = gst_caps_from_string ("video/x-kz-recording");
  gboolean ok = gst_type_find_register (plugin, "video/x-kz-recording", GST_RANK_PRIMARY, kz_type_find,
      "kz,qfr,rec", caps, NULL, NULL);
  gst_caps_unref (caps);
  return ok;
}
