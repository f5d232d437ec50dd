/* kzdemux in push mode: a live stream's header, then its data, through the
 * library's stream calls. The library's stream player cuts and decodes the
 * frames; its decode callback hands over the pictures, which the video pad's
 * task pushes (decoded video/x-raw: the stream calls give no coded frames). */
#include <string.h>

#include <gst/video/video.h>

#include "kzdemux.h"

#define GST_CAT_DEFAULT kz_demux_debug

/* The stream header is the first block a recorder sends. */
#define KZ_STREAM_HEADER 64
/* Blocks the stream buffer takes at once. */
#define KZ_INPUT_BLOCK 32768
/* After the end of the input, pictures still come while the player works
 * through what it holds. */
#define KZ_DRAIN_IDLE_US (500 * G_TIME_SPAN_MILLISECOND)

typedef struct {
  GstBuffer *buffer;
  gint width, height;
} KzPicture;

/* The decode callback names its port by a 32-bit user value: ids of the
 * elements with an open stream. */
G_LOCK_DEFINE_STATIC (streams);
static GHashTable *streams;
static gint next_stream_id = 1;

static void KZ_CALLBACK
on_picture (int32_t port, uint8_t * data, int32_t bytes, FrameInfo * info, KZ_USER user1, KZ_USER user2)
{
  (void) port;
  (void) user2;
  if (!info || info->type != KZ_FRAME_YUY2 || !data || bytes <= 0)
    return;
  G_LOCK (streams);
  GstKzDemux *demux = streams ? g_hash_table_lookup (streams, GINT_TO_POINTER (user1)) : NULL;
  if (demux && !g_atomic_int_get (&demux->flushing)) {
    KzPicture *p = g_new0 (KzPicture, 1);
    p->buffer = gst_buffer_new_memdup (data, (gsize) bytes);
    /* The stream player keeps no play time; pictures come at its frame rate. */
    gint rate = info->frameRate > 0 ? info->frameRate : 25;
    GST_BUFFER_PTS (p->buffer) = gst_util_uint64_scale (demux->stream_pictures, GST_SECOND, (guint64) rate);
    GST_BUFFER_DURATION (p->buffer) = gst_util_uint64_scale (1, GST_SECOND, (guint64) rate);
    demux->stream_pictures++;
    p->width = info->width;
    p->height = info->height;
    g_async_queue_push (demux->pictures, p);
    demux->last_picture_us = g_get_monotonic_time ();
  }
  G_UNLOCK (streams);
}

static void
free_picture (gpointer data)
{
  KzPicture *p = data;
  gst_buffer_unref (p->buffer);
  g_free (p);
}

static void
push_eos (GstKzDemux * demux)
{
  gst_pad_push_event (demux->videopad, gst_event_new_eos ());
  gst_pad_pause_task (demux->videopad);
}

static void
picture_task (GstPad * pad)
{
  GstKzDemux *demux = GST_KZ_DEMUX (gst_pad_get_parent (pad));
  if (!demux)
    return;
  KzPicture *p = g_async_queue_timeout_pop (demux->pictures, 50 * G_TIME_SPAN_MILLISECOND);
  if (!p) {
    gint64 last;
    G_LOCK (streams);
    last = demux->last_picture_us;
    G_UNLOCK (streams);
    if (g_atomic_int_get (&demux->stream_eos) && g_get_monotonic_time () - last > KZ_DRAIN_IDLE_US)
      push_eos (demux);
    gst_object_unref (demux);
    return;
  }
  if (!demux->stream_caps_sent) {
    GstCaps *caps = gst_caps_new_simple ("video/x-raw", "format", G_TYPE_STRING, "YUY2",
        "width", G_TYPE_INT, p->width, "height", G_TYPE_INT, p->height,
        "framerate", GST_TYPE_FRACTION, 0, 1, "colorimetry", G_TYPE_STRING, GST_VIDEO_COLORIMETRY_BT601, NULL);
    gst_pad_set_caps (pad, caps);
    gst_caps_unref (caps);
    /* Times count from the first picture of the stream. */
    GstSegment segment;
    gst_segment_init (&segment, GST_FORMAT_TIME);
    segment.start = segment.position = GST_BUFFER_PTS (p->buffer);
    gst_pad_push_event (pad, gst_event_new_segment (&segment));
    demux->stream_caps_sent = TRUE;
  }
  GstBuffer *buffer = gst_buffer_ref (p->buffer);
  free_picture (p);
  GstFlowReturn ret = gst_pad_push (pad, buffer);
  if (ret != GST_FLOW_OK) {
    GST_DEBUG_OBJECT (demux, "picture task pausing: %s", gst_flow_get_name (ret));
    if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS)
      GST_ELEMENT_FLOW_ERROR (demux, ret);
    if (ret != GST_FLOW_FLUSHING)
      push_eos (demux);
    else
      gst_pad_pause_task (pad);
  }
  gst_object_unref (demux);
}

static gboolean
open_stream (GstKzDemux * demux)
{
  KZ_PORT port = KZ_PLAY_OpenStreamEx (demux->stream_header->data, KZ_STREAM_HEADER, 0);
  if (port == -1) {
    GST_ELEMENT_ERROR (demux, STREAM, WRONG_TYPE, ("Not a stream this library reads"), (NULL));
    return FALSE;
  }
  demux->stream_port = port;
  G_LOCK (streams);
  if (!streams)
    streams = g_hash_table_new (g_direct_hash, g_direct_equal);
  demux->stream_id = next_stream_id++;
  g_hash_table_insert (streams, GINT_TO_POINTER (demux->stream_id), demux);
  G_UNLOCK (streams);
  KZ_PLAY_SetDecCallBackEx (port, on_picture, demux->stream_id, 0, 0);
  /* No window: pictures only reach the callback. */
  KZ_PLAY_Play (port, 0);
  demux->videopad = gst_kz_demux_make_pad (demux, &gst_kz_demux_video_template, "video_0", NULL, "video");
  gst_element_no_more_pads (GST_ELEMENT (demux));
  gst_pad_start_task (demux->videopad, (GstTaskFunction) picture_task, demux->videopad, NULL);
  return TRUE;
}

/* Hands data to the stream buffer, waiting while it is full. */
static GstFlowReturn
input (GstKzDemux * demux, const guint8 * data, gsize size)
{
  while (size) {
    guint32 n = (guint32) MIN (size, KZ_INPUT_BLOCK);
    while (!KZ_PLAY_InputData (demux->stream_port, data, n, 0)) {
      if (g_atomic_int_get (&demux->flushing))
        return GST_FLOW_FLUSHING;
      g_usleep (2000);
    }
    data += n;
    size -= n;
  }
  return GST_FLOW_OK;
}

static GstFlowReturn
chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  (void) pad;
  GstKzDemux *demux = GST_KZ_DEMUX (parent);
  GstMapInfo map;
  if (!gst_buffer_map (buffer, &map, GST_MAP_READ)) {
    gst_buffer_unref (buffer);
    return GST_FLOW_ERROR;
  }
  const guint8 *data = map.data;
  gsize size = map.size;
  GstFlowReturn ret = GST_FLOW_OK;
  if (!demux->videopad) {
    gsize take = MIN (size, KZ_STREAM_HEADER - demux->stream_header->len);
    g_byte_array_append (demux->stream_header, data, (guint) take);
    data += take;
    size -= take;
    if (demux->stream_header->len == KZ_STREAM_HEADER && !open_stream (demux))
      ret = GST_FLOW_ERROR;
  }
  if (ret == GST_FLOW_OK && demux->videopad && size)
    ret = input (demux, data, size);
  gst_buffer_unmap (buffer, &map);
  gst_buffer_unref (buffer);
  return ret;
}

static gboolean
sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  GstKzDemux *demux = GST_KZ_DEMUX (parent);
  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_EOS:
      /* The pad's task ends the stream once the player has shown the rest. */
      if (!demux->videopad) {
        GST_ELEMENT_ERROR (demux, STREAM, DEMUX, ("The stream ended before its header"), (NULL));
        gst_event_unref (event);
        return FALSE;
      }
      G_LOCK (streams);
      demux->last_picture_us = g_get_monotonic_time ();
      G_UNLOCK (streams);
      g_atomic_int_set (&demux->stream_eos, 1);
      gst_event_unref (event);
      return TRUE;
    case GST_EVENT_FLUSH_START:
      g_atomic_int_set (&demux->flushing, 1);
      return gst_pad_event_default (pad, parent, event);
    case GST_EVENT_FLUSH_STOP:
      g_atomic_int_set (&demux->flushing, 0);
      return gst_pad_event_default (pad, parent, event);
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
    case GST_EVENT_STREAM_START:
      /* The pictures carry their own times from the stream. */
      gst_event_unref (event);
      return TRUE;
    default:
      return gst_pad_event_default (pad, parent, event);
  }
}

void
gst_kz_demux_push_init (GstKzDemux * demux)
{
  gst_pad_set_chain_function (demux->sinkpad, chain);
  gst_pad_set_event_function (demux->sinkpad, sink_event);
  demux->stream_header = g_byte_array_new ();
  demux->pictures = g_async_queue_new_full (free_picture);
}

void
gst_kz_demux_push_reset (GstKzDemux * demux)
{
  if (demux->videopad && demux->stream_port)
    gst_pad_stop_task (demux->videopad);
  if (demux->stream_port) {
    G_LOCK (streams);
    g_hash_table_remove (streams, GINT_TO_POINTER (demux->stream_id));
    G_UNLOCK (streams);
    KZ_PLAY_SetDecCallBackEx (demux->stream_port, NULL, 0, 0, 0);
    KZ_PLAY_CloseStream (demux->stream_port);
  }
  demux->stream_port = 0;
  KzPicture *p;
  while ((p = g_async_queue_try_pop (demux->pictures)))
    free_picture (p);
  g_byte_array_set_size (demux->stream_header, 0);
  g_atomic_int_set (&demux->stream_eos, 0);
  demux->stream_caps_sent = FALSE;
  demux->stream_pictures = 0;
}

gboolean
gst_kz_demux_push_activate (GstKzDemux * demux, gboolean active)
{
  g_atomic_int_set (&demux->flushing, active ? 0 : 1);
  return TRUE;
}
