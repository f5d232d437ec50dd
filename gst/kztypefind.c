/* Typefinder for the recordings: the library's own detection decides, over
 * the bytes the typefinder may look at. Families with a magic are certain;
 * a table or chunks found without one are likely. */
#include <string.h>

#include <gst/gst.h>

#include "KZPlaySDK.h"
#include "kztypefind.h"

/* The stream header KZ_DEMUX_OpenStream() looks at. */
#define KZ_STREAM_HEADER 64
/* Without a known length: the most looked at, and the least. */
#define KZ_PEEK_MOST (1 << 20)
#define KZ_PEEK_LEAST 4096

typedef struct {
  GstTypeFind *tf;
  guint64 size;
} KzPeek;

static int32_t KZ_CALLBACK
peek_at (KZ_USER user, uint64_t offset, uint8_t * dest, uint32_t size)
{
  KzPeek *peek = (KzPeek *) user;
  if (offset >= peek->size)
    return 0;
  guint n = (guint) MIN ((guint64) size, peek->size - offset);
  const guint8 *data = gst_type_find_peek (peek->tf, (gint64) offset, n);
  if (!data)
    return -1;
  memcpy (dest, data, n);
  return (int32_t) n;
}

static guint64
peekable (GstTypeFind * tf)
{
  guint64 length = gst_type_find_get_length (tf);
  if (length)
    return length;
  for (guint n = KZ_PEEK_MOST; n >= KZ_PEEK_LEAST; n /= 2)
    if (gst_type_find_peek (tf, 0, n))
      return n;
  return 0;
}

static gint
detect (GstTypeFind * tf)
{
  KZ_DEMUXER reader = NULL;
  KzPeek peek = { tf, peekable (tf) };
  KZ_DEMUX_INFO info;
  info.family = KZ_FAMILY_NONE;
  if (peek.size && KZ_DEMUX_OpenCallbacks (peek_at, (KZ_USER) & peek, peek.size, &reader) == KZ_ERR_NONE) {
    KZ_DEMUX_GetInfo (reader, &info);
    KZ_DEMUX_Close (reader);
    return info.family;
  }
  /* A live stream's header, or a file whose end cannot be looked at. */
  const guint8 *head = gst_type_find_peek (tf, 0, KZ_STREAM_HEADER);
  if (head && KZ_DEMUX_OpenStream (head, KZ_STREAM_HEADER, &reader) == KZ_ERR_NONE) {
    KZ_DEMUX_GetInfo (reader, &info);
    KZ_DEMUX_Close (reader);
  }
  return info.family;
}

static void
kz_type_find (GstTypeFind * tf, gpointer user)
{
  (void) user;
  gint family = detect (tf);
  if (family == KZ_FAMILY_NONE)
    return;
  gboolean magic = family == KZ_FAMILY_PALOR || family == KZ_FAMILY_QFR;
  GstCaps *caps = gst_caps_new_simple ("video/x-kz-recording", "family", G_TYPE_INT, family, NULL);
  gst_type_find_suggest (tf, magic ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_LIKELY, caps);
  gst_caps_unref (caps);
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
