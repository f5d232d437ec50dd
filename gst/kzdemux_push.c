/* kzdemux in push mode: a live stream's header, then its data. */
#include "kzdemux.h"

#define GST_CAT_DEFAULT kz_demux_debug

static GstFlowReturn
chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  (void) pad;
  gst_buffer_unref (buffer);
  GST_ELEMENT_ERROR (parent, STREAM, NOT_IMPLEMENTED, ("Pushed data is not read yet"), (NULL));
  return GST_FLOW_ERROR;
}

void
gst_kz_demux_push_init (GstKzDemux * demux)
{
  gst_pad_set_chain_function (demux->sinkpad, chain);
}

gboolean
gst_kz_demux_push_activate (GstKzDemux * demux, gboolean active)
{
  (void) demux;
  (void) active;
  return TRUE;
}

void
gst_kz_demux_push_reset (GstKzDemux * demux)
{
  (void) demux;
}
