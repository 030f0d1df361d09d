"""GStreamer's RTSP server with the tests' clips, and FFmpeg as a decoder that a Windows program can reach.

usage: real_server.py CLIP-FOLDER loopback|multicast

Prints one line of NAME=VALUE words that say where it listens, then serves until it is killed.
"""

import os
import pathlib
import socketserver
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer

import clips

LOOPBACK = "127.0.0.1"
USER, PASSWORD = "viewer", "open sesame"
ROLE = "viewer"


def video(clip, payloader):
    return f"filesrc location={clip}.mkv ! matroskademux name=clip clip.video_0 ! queue ! {payloader} name=pay0"


def h264_with_aac(clip):
    return video(clip, "rtph264pay pt=96") + " clip.audio_0 ! queue ! rtpmp4gpay pt=97 name=pay1"


def raw_audio(clip, law, bytes_per_second=8000):
    return f"filesrc location={clip}.raw ! rawaudioparse format={law} sample-rate={bytes_per_second} num-channels=1"


def camera(pictures=-1):
    return (
        f"videotestsrc is-live=true pattern=ball num-buffers={pictures}"
        " ! video/x-raw,format=I420,width=160,height=120,framerate=25/1"
        " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=5 bitrate=100 threads=1"
        " ! rtph264pay pt=96 name=pay0"
    )


def camera_with_sound():
    """G.711 in packets of 20 ms beside the picture, as a door station sends it."""
    return (
        camera() + " audiotestsrc is-live=true samplesperbuffer=160 ! audio/x-raw,rate=8000,channels=1"
        " ! mulawenc ! rtppcmupay pt=0 min-ptime=20000000 max-ptime=20000000 name=pay1"
    )


# The clips are seekable; the cameras are live. Each client gets a pipeline of its own.
MOUNTS = {
    "/h264": h264_with_aac("h264"),
    "/movie": h264_with_aac("movie"),
    "/h265": video("h265", "rtph265pay pt=96"),
    "/mpeg4": video("mpeg4", "rtpmp4vpay pt=96"),
    "/jpeg": video("jpeg", "rtpjpegpay"),
    "/jpeg-dynamic": video("jpeg", "rtpjpegpay pt=96"),
    "/alaw": raw_audio("alaw", "alaw") + " ! rtppcmapay name=pay0",
    "/mulaw": raw_audio("mulaw", "mulaw") + " ! rtppcmupay name=pay0",
    # No parser reads G.726, but A-law at the same byte rate gets the same time stamps.
    "/g726": raw_audio("g726", "alaw", 4000)
    + ' ! capssetter join=false replace=true caps="audio/x-adpcm,layout=g726,bitrate=32000,rate=8000,channels=1"'
    + " ! rtpg726pay force-aal2=false pt=96 name=pay0",
    "/amr": "filesrc location=amr.raw ! amrparse ! rtpamrpay pt=96 name=pay0",
    "/camera": camera(),
    "/camera-that-ends": camera(pictures=100),
    "/camera-with-sound": camera_with_sound(),
}


def make_factory(pipeline, protocols=None):
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(f"( {pipeline} )")
    if protocols:
        factory.set_protocols(protocols)
    return factory


def start_server(address, factories, auth=None):
    """Gives the port."""
    server = GstRtspServer.RTSPServer(address=address, service="0", backlog=64)
    server.set_auth(auth)
    for path, factory in factories.items():
        server.get_mount_points().add_factory(path, factory)
    server.attach(None)
    return server.get_bound_port()


def start_open_server():
    factories = {path: make_factory(pipeline) for path, pipeline in MOUNTS.items()}
    factories["/tcp-only"] = make_factory(MOUNTS["/h264"], GstRtsp.RTSPLowerTrans.TCP)
    return start_server(LOOPBACK, factories)


def start_login_server(method):
    token = GstRtspServer.RTSPToken()
    token.set_string("media.factory.role", ROLE)
    auth = GstRtspServer.RTSPAuth()
    auth.set_supported_methods(method)
    auth.add_basic(GstRtspServer.RTSPAuth.make_basic(USER, PASSWORD), token)
    auth.add_digest(USER, PASSWORD, token)

    factory = make_factory(MOUNTS["/h264"])
    rights = f"{ROLE}, media.factory.access=true, media.factory.construct=true"
    factory.add_role_from_structure(Gst.Structure.new_from_string(rights))
    return start_server(LOOPBACK, {"/h264": factory}, auth)


def start_multicast_server():
    """It listens on every address of the network namespace that it has to itself."""
    groups = GstRtspServer.RTSPAddressPool()
    groups.add_range("239.255.42.1", "239.255.42.254", 5000, 5999, 1)
    factory = make_factory(MOUNTS["/h264"], GstRtsp.RTSPLowerTrans.UDP_MCAST)
    factory.set_address_pool(groups)
    return start_server("0.0.0.0", {"/h264": factory})


class DecodeRequest(socketserver.StreamRequestHandler):
    """Reads the name of a format on a line, then a stream to its end, and answers with its frames' checksums."""

    def handle(self):
        container = self.rfile.readline().decode().strip()
        if container in ("h264", "hevc", "m4v", "mjpeg", "aac"):
            self.wfile.write(clips.checksums(container, self.rfile.read()).encode())


def start_decoder():
    socketserver.ThreadingTCPServer.request_queue_size = 64
    decoder = socketserver.ThreadingTCPServer((LOOPBACK, 0), DecodeRequest)
    threading.Thread(target=decoder.serve_forever, daemon=True).start()
    return decoder.server_address[1]


def main(folder, mode):
    clips.make_clips(pathlib.Path(folder))
    os.chdir(folder)
    Gst.init(None)
    if mode == "multicast":
        print(f"RTSP_TEST_MULTICAST_PORT={start_multicast_server()}", flush=True)
    else:
        print(
            f"RTSP_TEST_PORT={start_open_server()}",
            f"RTSP_TEST_BASIC_PORT={start_login_server(GstRtsp.RTSPAuthMethod.BASIC)}",
            f"RTSP_TEST_DIGEST_PORT={start_login_server(GstRtsp.RTSPAuthMethod.DIGEST)}",
            f"RTSP_TEST_DECODER_PORT={start_decoder()}",
            flush=True,
        )
    GLib.MainLoop().run()


if __name__ == "__main__":
    main(*sys.argv[1:])
