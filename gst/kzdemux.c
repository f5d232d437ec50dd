/* kzdemux: the element, its sink pad in both modes, and the reading loop. */
#include "kzdemux.h"

GST_DEBUG_CATEGORY (kz_demux_debug);
#define GST_CAT_DEFAULT kz_demux_debug

extern GstStaticPadTemplate gst_kz_demux_video_template;
extern GstStaticPadTemplate gst_kz_demux_audio_template;

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/x-kz-recording"));

G_DEFINE_TYPE (GstKzDemux, gst_kz_demux, GST_TYPE_ELEMENT);

static GstFlowReturn
read_failed (GstKzDemux * demux, int32_t code)
{
  /* A pull that failed because of a seek or a shutdown is no error. */
  if (gst_kz_demux_pulls (demux) && code == KZ_ERR_READ) {
    if (demux->pull_flow == GST_FLOW_FLUSHING)
      return GST_FLOW_FLUSHING;
    if (demux->pull_flow == GST_FLOW_EOS)
      return gst_kz_demux_finish (demux);
  }
  /* A pushed file is opened by its first reads. */
  return gst_kz_demux_open_failed (demux, code);
}

gboolean
gst_kz_demux_pulls (GstKzDemux * demux)
{
  return GST_PAD_MODE (demux->sinkpad) == GST_PAD_MODE_PULL || demux->push_way == KZ_PUSH_RELAYED;
}

GstFlowReturn
gst_kz_demux_read_step (GstKzDemux * demux)
{
  KZ_PACKET packet;
  int32_t r = KZ_DEMUX_Read (demux->reader, &packet);
  switch (r) {
    case KZ_ERR_NONE:
      return gst_kz_demux_handle_packet (demux, &packet);
    case KZ_ERR_AGAIN:
      return GST_FLOW_CUSTOM_SUCCESS;
    case KZ_ERR_END:
      return gst_kz_demux_finish (demux);
    default:
      return read_failed (demux, r);
  }
}

void
gst_kz_demux_close_reader (GstKzDemux * demux)
{
  KZ_DEMUX_Close (demux->reader);
  demux->reader = NULL;
  memset (&demux->info, 0, sizeof (demux->info));
  demux->input_size = 0;
}

GstClockTime
gst_kz_demux_duration (GstKzDemux * demux)
{
  /* The reader's figure is the player's file time, which ends at the last
   * frame (QFR), at the one before it (PALOR), or two frames after it (R520:
   * its frame table is counted); the last frame lasts a frame more. */
  /* A recording too damaged for its figures tells none. */
  if (demux->info.durationMs > G_MAXINT32)
    return GST_CLOCK_TIME_NONE;
  gint64 frames_after = demux->info.family == KZ_FAMILY_PALOR ? 2 : demux->info.family == KZ_FAMILY_R520 ? -1 : 1;
  gint64 ns = (gint64) demux->info.durationMs * GST_MSECOND + frames_after * (gint64) demux->frame_duration;
  return (GstClockTime) MAX (ns, (gint64) demux->frame_duration);
}

static void
end_of_stream (GstKzDemux * demux)
{
  if (demux->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
    GstClockTime end = GST_CLOCK_TIME_IS_VALID (demux->segment.stop) ? demux->segment.stop
        : gst_kz_demux_duration (demux);
    gint64 stop = GST_CLOCK_TIME_IS_VALID (end) ? (gint64) end : -1;
    GstMessage *m = gst_message_new_segment_done (GST_OBJECT (demux), GST_FORMAT_TIME, stop);
    gst_message_set_seqnum (m, demux->seqnum);
    gst_element_post_message (GST_ELEMENT (demux), m);
    GstEvent *e = gst_event_new_segment_done (GST_FORMAT_TIME, stop);
    gst_event_set_seqnum (e, demux->seqnum);
    gst_kz_demux_push_event_all (demux, e);
    return;
  }
  GstEvent *e = gst_event_new_eos ();
  gst_event_set_seqnum (e, demux->seqnum);
  gst_kz_demux_push_event_all (demux, e);
}

/* What a stopped reading does downstream: EOS, or an error and EOS. */
static void
stopped (GstKzDemux * demux, GstFlowReturn ret)
{
  GST_DEBUG_OBJECT (demux, "reading stopped: %s", gst_flow_get_name (ret));
  if (ret == GST_FLOW_FLUSHING)
    return;
  if (ret == GST_FLOW_EOS) {
    end_of_stream (demux);
    return;
  }
  /* A GST_FLOW_ERROR was posted by whoever returned it. */
  if (ret == GST_FLOW_NOT_LINKED || ret == GST_FLOW_NOT_NEGOTIATED || (ret < GST_FLOW_EOS && ret != GST_FLOW_ERROR))
    GST_ELEMENT_FLOW_ERROR (demux, ret);
  if (ret != GST_FLOW_OK && demux->videopad) {
    GstEvent *e = gst_event_new_eos ();
    gst_event_set_seqnum (e, demux->seqnum);
    gst_kz_demux_push_event_all (demux, e);
  }
}

gboolean
gst_kz_demux_reading_turn (GstKzDemux * demux)
{
  /* What was read while opening waits for the pads. */
  /* A source that did not tell its size before it started is opened here. */
  GstFlowReturn ret = demux->reader ? GST_FLOW_OK : gst_kz_demux_open_pulled (demux);
  if (ret == GST_FLOW_OK)
    ret = gst_kz_demux_send_held (demux);
  if (ret == GST_FLOW_OK)
    ret = demux->ended ? gst_kz_demux_finish (demux) : gst_kz_demux_read_step (demux);
  demux->ended = FALSE;
  if (ret != GST_FLOW_OK)
    stopped (demux, ret);
  return ret == GST_FLOW_OK;
}

void
gst_kz_demux_loop (GstPad * pad)
{
  GstKzDemux *demux = GST_KZ_DEMUX (gst_pad_get_parent (pad));
  if (!gst_kz_demux_reading_turn (demux))
    gst_pad_pause_task (pad);
  gst_object_unref (demux);
}

static gboolean
sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  GstKzDemux *demux = GST_KZ_DEMUX (parent);
  if (gst_kz_demux_relay_event (demux, event))
    return TRUE;
  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_EOS:{
      GstFlowReturn ret = gst_kz_demux_end_pushed (demux);
      /* A file shorter than a stream header, relayed once it ended. */
      if (ret == GST_FLOW_OK && gst_kz_demux_relay_event (demux, event))
        return TRUE;
      gst_event_unref (event);
      if (ret == GST_FLOW_OK)
        ret = gst_kz_demux_finish (demux);
      stopped (demux, ret);
      return TRUE;
    }
    case GST_EVENT_FLUSH_STOP:{
      GST_PAD_STREAM_LOCK (demux->sinkpad);
      gst_flow_combiner_reset (demux->combiner);
      demux->need_segment = demux->videopad != NULL;
      GST_PAD_STREAM_UNLOCK (demux->sinkpad);
      return gst_pad_event_default (pad, parent, event);
    }
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
    case GST_EVENT_STREAM_START:
      /* The pads carry their own, in time from the frames. */
      gst_event_unref (event);
      return TRUE;
    default:
      return gst_pad_event_default (pad, parent, event);
  }
}

/* Pull mode needs an upstream that offers it together with seeking, as the walk reads at chosen
   offsets. A failed query or any other source leads to push mode. */
static gboolean
sink_activate (GstPad * pad, GstObject * parent)
{
  (void) parent;
  GstQuery *query = gst_query_new_scheduling ();
  gboolean pull = gst_pad_peer_query (pad, query) &&
      gst_query_has_scheduling_mode_with_flags (query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
  gst_query_unref (query);
  return gst_pad_activate_mode (pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

static gboolean
sink_activate_mode (GstPad * pad, GstObject * parent, GstPadMode mode, gboolean active)
{
  GstKzDemux *demux = GST_KZ_DEMUX (parent);
  if (active) {
    gst_kz_demux_output_reset (demux);
    gst_kz_demux_push_reset (demux);
  }
  switch (mode) {
    case GST_PAD_MODE_PULL:
      /* The reading task starts once the recording is open (change_state). */
      return active ? TRUE : gst_pad_stop_task (pad);
    case GST_PAD_MODE_PUSH:
      return TRUE;
    default:
      return FALSE;
  }
}

/* Pull mode: the recording is opened and read up to its first frame within
 * the change to PAUSED, so that a recording that cannot be played fails
 * that change. An error posted later from the reading task could come while
 * an autoplugger still filters its new element's errors, and be lost. A
 * source that tells its size only once its bytes flow (a download buffer
 * after a network source, which starts after this element) is opened by
 * the reading task instead: waiting for it here would wait for ever. */
static gboolean
open_for_pulling (GstKzDemux * demux)
{
  gint64 size = 0;
  if (!gst_kz_demux_upstream_size (demux, &size))
    return gst_pad_start_task (demux->sinkpad, (GstTaskFunction) gst_kz_demux_loop, demux->sinkpad, NULL);
  GST_PAD_STREAM_LOCK (demux->sinkpad);
  demux->preparing = TRUE;
  GstFlowReturn ret = gst_kz_demux_open_pulled (demux);
  while (ret == GST_FLOW_OK && !GST_CLOCK_TIME_IS_VALID (demux->last_video_pts))
    ret = gst_kz_demux_read_step (demux);
  demux->preparing = FALSE;
  gboolean ok = ret == GST_FLOW_OK || ret == GST_FLOW_EOS;
  if (ok)
    ok = gst_pad_start_task (demux->sinkpad, (GstTaskFunction) gst_kz_demux_loop, demux->sinkpad, NULL);
  GST_PAD_STREAM_UNLOCK (demux->sinkpad);
  return ok;
}

static GstStateChangeReturn
change_state (GstElement * element, GstStateChange transition)
{
  GstKzDemux *demux = GST_KZ_DEMUX (element);
  /* A relaying task may wait for bytes or hold the source back: it stops
   * before the pads go down, and is joined once they have. */
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
    gst_kz_demux_relay_stop (demux);
  GstStateChangeReturn ret = GST_ELEMENT_CLASS (gst_kz_demux_parent_class)->change_state (element, transition);
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED && ret != GST_STATE_CHANGE_FAILURE &&
      GST_PAD_MODE (demux->sinkpad) == GST_PAD_MODE_PULL && !open_for_pulling (demux))
    return GST_STATE_CHANGE_FAILURE;
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    /* The streaming thread has stopped: nothing reads any more. */
    gst_kz_demux_relay_join (demux);
    gst_kz_demux_close_reader (demux);
    gst_kz_demux_push_reset (demux);
    gst_kz_demux_remove_pads (demux);
    gst_kz_demux_output_reset (demux);
  }
  return ret;
}

static void
finalize (GObject * object)
{
  GstKzDemux *demux = GST_KZ_DEMUX (object);
  gst_kz_demux_relay_stop (demux);
  gst_kz_demux_relay_join (demux);
  gst_kz_demux_close_reader (demux);
  gst_kz_demux_push_reset (demux);
  gst_kz_demux_remove_pads (demux);
  g_object_unref (demux->adapter);
  gst_flow_combiner_free (demux->combiner);
  gst_kz_demux_relay_clear (demux);
  G_OBJECT_CLASS (gst_kz_demux_parent_class)->finalize (object);
}

static void
gst_kz_demux_class_init (GstKzDemuxClass * klass)
{
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  G_OBJECT_CLASS (klass)->finalize = finalize;
  element_class->change_state = change_state;
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &gst_kz_demux_video_template);
  gst_element_class_add_static_pad_template (element_class, &gst_kz_demux_audio_template);
  gst_element_class_set_static_metadata (element_class, "KZ recording demuxer", "Codec/Demuxer",
      "Splits the recordings and live streams of the KZ digital video recorders into video chunks "
      "(with their times, key-frame flags and the recorder's clock) and sound",
      "KZPlaySDK developers");
  GST_DEBUG_CATEGORY_INIT (kz_demux_debug, "kzdemux", 0, "KZ recording demuxer");
}

static void
gst_kz_demux_init (GstKzDemux * demux)
{
  demux->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  gst_pad_set_activate_function (demux->sinkpad, sink_activate);
  gst_pad_set_activatemode_function (demux->sinkpad, sink_activate_mode);
  gst_pad_set_chain_function (demux->sinkpad, gst_kz_demux_chain);
  gst_pad_set_event_function (demux->sinkpad, sink_event);
  gst_element_add_pad (GST_ELEMENT (demux), demux->sinkpad);
  demux->adapter = gst_adapter_new ();
  gst_kz_demux_relay_init (demux);
  gst_kz_demux_output_init (demux);
  gst_kz_demux_output_reset (demux);
}
