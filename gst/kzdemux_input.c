/* kzdemux: how the input reaches the library's reader. Pull mode: its
 * read-at callback pulls from upstream. Push mode: a stream header opens a
 * pushed reader that takes the bytes as they come; input that starts with
 * no stream header (the families whose files begin with a table or with
 * chunks) is held until its end and then read as a file. */
#include <string.h>

#include "kzdemux.h"

#define GST_CAT_DEFAULT kz_demux_debug

/* A stream header's bytes: what KZ_PLAY_OpenStream() takes. */
#define KZ_STREAM_HEADER 64

static GstFlowReturn
open_failed (GstKzDemux * demux, int32_t code)
{
  if (code == KZ_ERR_NOT_RECORDING)
    GST_ELEMENT_ERROR (demux, STREAM, WRONG_TYPE, ("Not a recording this library reads"), (NULL));
  else if (code == KZ_ERR_NO_KEY_FRAME)
    GST_ELEMENT_ERROR (demux, STREAM, DEMUX, ("The recording holds no complete frame"),
        ("%s", KZ_ErrorText (code)));
  else
    GST_ELEMENT_ERROR (demux, STREAM, DEMUX, ("The recording cannot be read"), ("%s", KZ_ErrorText (code)));
  return GST_FLOW_ERROR;
}

static void
opened (GstKzDemux * demux)
{
  gst_kz_demux_learn_figures (demux, NULL);
  GST_DEBUG_OBJECT (demux, "family 0x%04x, %dx%d, %u ms, frames %u apart, %u/%u frames a second",
      demux->info.family, demux->info.width, demux->info.height, demux->info.durationMs, demux->info.frameSpan,
      demux->info.frameRateNum, demux->info.frameRateDen);
}

/* ---- pull mode ---------------------------------------------------------- */

static int32_t KZ_CALLBACK
pull_at (KZ_USER user, uint64_t offset, uint8_t * dest, uint32_t size)
{
  GstKzDemux *demux = (GstKzDemux *) user;
  guint32 done = 0;
  /* A source may give fewer bytes than asked before its end. */
  while (done < size && offset + done < demux->input_size) {
    /* Sources that fill a given buffer read straight into the library's. */
    GstBuffer *given = gst_buffer_new_wrapped_full (0, dest + done, size - done, 0, size - done, NULL, NULL);
    GstBuffer *buffer = given;
    GstFlowReturn ret = gst_pad_pull_range (demux->sinkpad, offset + done, size - done, &buffer);
    demux->pull_flow = ret;
    gsize n = 0;
    if (ret == GST_FLOW_OK) {
      n = buffer == given ? gst_buffer_get_size (buffer) : gst_buffer_extract (buffer, 0, dest + done, size - done);
      if (buffer != given)
        gst_buffer_unref (buffer);
    }
    gst_buffer_unref (given);
    if (ret == GST_FLOW_EOS || (ret == GST_FLOW_OK && n == 0))
      break;
    if (ret != GST_FLOW_OK)
      return -1;
    done += (guint32) n;
  }
  return (int32_t) done;
}

GstFlowReturn
gst_kz_demux_open_pulled (GstKzDemux * demux)
{
  gint64 size = 0;
  if (!gst_pad_peer_query_duration (demux->sinkpad, GST_FORMAT_BYTES, &size) || size <= 0) {
    GST_ELEMENT_ERROR (demux, STREAM, DEMUX, ("The source does not tell its size"), (NULL));
    return GST_FLOW_ERROR;
  }
  demux->input_size = (guint64) size;
  demux->pull_flow = GST_FLOW_OK;
  int32_t r = KZ_DEMUX_OpenCallbacks (pull_at, (KZ_USER) demux, demux->input_size, &demux->reader);
  if (r != KZ_ERR_NONE) {
    demux->reader = NULL;
    if (demux->pull_flow == GST_FLOW_FLUSHING)
      return GST_FLOW_FLUSHING;
    return open_failed (demux, r);
  }
  opened (demux);
  return GST_FLOW_OK;
}

/* ---- push mode ---------------------------------------------------------- */

static int32_t KZ_CALLBACK
held_at (KZ_USER user, uint64_t offset, uint8_t * dest, uint32_t size)
{
  GstKzDemux *demux = (GstKzDemux *) user;
  gsize avail = demux->held_map.size;
  if (offset >= avail)
    return 0;
  gsize n = MIN ((gsize) size, avail - (gsize) offset);
  memcpy (dest, demux->held_map.data + offset, n);
  return (int32_t) n;
}

/* Reads what is complete; GST_FLOW_OK when more bytes are needed. */
static GstFlowReturn
read_pushed (GstKzDemux * demux)
{
  GstFlowReturn ret;
  while ((ret = gst_kz_demux_read_step (demux)) == GST_FLOW_OK) {
  }
  return ret == GST_FLOW_CUSTOM_SUCCESS ? GST_FLOW_OK : ret;
}

static GstFlowReturn
push_to_reader (GstKzDemux * demux, const guint8 * data, gsize size)
{
  while (size) {
    guint32 n = (guint32) MIN (size, (gsize) G_MAXINT32);
    int32_t r = KZ_DEMUX_Push (demux->reader, data, n);
    if (r != KZ_ERR_NONE) {
      GST_ELEMENT_ERROR (demux, RESOURCE, FAILED, ("The stream's bytes cannot be held"), ("%s", KZ_ErrorText (r)));
      return GST_FLOW_ERROR;
    }
    data += n;
    size -= n;
  }
  return read_pushed (demux);
}

/* Whether the first bytes are a stream header: then the reader takes the
 * rest as it comes. */
static void
decide_way (GstKzDemux * demux)
{
  guint8 header[KZ_STREAM_HEADER];
  gst_adapter_copy (demux->adapter, header, 0, KZ_STREAM_HEADER);
  if (KZ_DEMUX_OpenStream (header, KZ_STREAM_HEADER, &demux->reader) == KZ_ERR_NONE) {
    demux->push_way = KZ_PUSH_STREAM;
    gst_adapter_flush (demux->adapter, KZ_STREAM_HEADER);
    opened (demux);
  } else {
    demux->reader = NULL;
    demux->push_way = KZ_PUSH_WHOLE;
  }
  GST_DEBUG_OBJECT (demux, "pushed input %s", demux->push_way == KZ_PUSH_STREAM ? "as a stream" : "held whole");
}

GstFlowReturn
gst_kz_demux_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  (void) pad;
  GstKzDemux *demux = GST_KZ_DEMUX (parent);
  if (demux->upstream_ended) {
    gst_buffer_unref (buffer);
    return GST_FLOW_EOS;
  }
  if (demux->push_way == KZ_PUSH_STREAM) {
    GstMapInfo map;
    if (!gst_buffer_map (buffer, &map, GST_MAP_READ)) {
      gst_buffer_unref (buffer);
      return GST_FLOW_ERROR;
    }
    GstFlowReturn ret = push_to_reader (demux, map.data, map.size);
    gst_buffer_unmap (buffer, &map);
    gst_buffer_unref (buffer);
    return ret;
  }
  gst_adapter_push (demux->adapter, buffer);
  if (demux->push_way == KZ_PUSH_UNDECIDED && gst_adapter_available (demux->adapter) >= KZ_STREAM_HEADER) {
    decide_way (demux);
    if (demux->push_way == KZ_PUSH_STREAM) {
      gsize avail = gst_adapter_available (demux->adapter);
      GstFlowReturn ret = GST_FLOW_OK;
      if (avail) {
        const guint8 *rest = gst_adapter_map (demux->adapter, avail);
        ret = push_to_reader (demux, rest, avail);
        gst_adapter_unmap (demux->adapter);
      }
      gst_adapter_clear (demux->adapter);
      return ret;
    }
  }
  return GST_FLOW_OK;
}

GstFlowReturn
gst_kz_demux_end_pushed (GstKzDemux * demux)
{
  /* The input was read to its end already. */
  if (demux->upstream_ended)
    return GST_FLOW_EOS;
  demux->upstream_ended = TRUE;
  if (demux->push_way == KZ_PUSH_STREAM) {
    KZ_DEMUX_EndInput (demux->reader);
    return read_pushed (demux);
  }
  gsize held = gst_adapter_available (demux->adapter);
  /* One block, so that reads anywhere in it cost a copy. */
  demux->held = held ? gst_adapter_take_buffer (demux->adapter, held) : gst_buffer_new ();
  if (!gst_buffer_map (demux->held, &demux->held_map, GST_MAP_READ)) {
    gst_clear_buffer (&demux->held);
    return GST_FLOW_ERROR;
  }
  demux->input_size = held;
  int32_t r = KZ_DEMUX_OpenCallbacks (held_at, (KZ_USER) demux, held, &demux->reader);
  if (r != KZ_ERR_NONE) {
    demux->reader = NULL;
    return open_failed (demux, r);
  }
  demux->push_way = KZ_PUSH_WHOLE;
  opened (demux);
  return read_pushed (demux);
}

void
gst_kz_demux_push_reset (GstKzDemux * demux)
{
  gst_adapter_clear (demux->adapter);
  if (demux->held) {
    gst_buffer_unmap (demux->held, &demux->held_map);
    gst_clear_buffer (&demux->held);
  }
  demux->push_way = KZ_PUSH_UNDECIDED;
  demux->upstream_ended = FALSE;
}
