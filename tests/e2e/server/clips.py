"""Makes the clips that the real server streams, and the references that the tests compare with."""

import hashlib
import pathlib
import random
import subprocess

FFMPEG = ["ffmpeg", "-nostdin", "-v", "error", "-y"]
PICTURES = "-f lavfi -i testsrc2=size=320x240:rate=25"
SOUND = "-f lavfi -i anoisesrc=color=pink:amplitude=0.2:seed=1"
H264_AAC = "-c:v libx264 -preset veryfast -crf 32 -bf 0 -sc_threshold 0 -c:a aac -ar 48000 -ac 2 -b:a 48k"

# Every picture of a clip differs from every other, so its checksum tells its number.
VIDEO_CLIPS = {
    "h264": f"{PICTURES} {SOUND} -t 2 -g 25 {H264_AAC}",
    "movie": f"{PICTURES} {SOUND} -t 60 -g 5 {H264_AAC}",
    "h265": f"{PICTURES} -t 2 -c:v libx265 -preset veryfast -x265-params log-level=none:keyint=25:bframes=0:crf=32",
    "mpeg4": f"{PICTURES} -t 2 -c:v mpeg4 -g 25 -q:v 12",
    # RFC 2435 carries no Huffman tables, and two quantisation tables.
    "jpeg": f"{PICTURES} -t 2 -c:v mjpeg -q:v 24 -pix_fmt yuvj420p -huffman default -force_duplicated_matrix 1",
}
RAW_AUDIO_CLIPS = {"alaw": "-f alaw", "mulaw": "-f mulaw", "g726": "-b:a 32k -f g726"}

AMR_12_2_HEADER = b"\x3c"
AMR_12_2_BITS = 244


def checksums(container, data, stream="0"):
    """The MD5 of each decoded frame, one to a line."""
    arguments = f"-threads 1 -f {container} -i - -map {stream} -fps_mode passthrough -f framemd5 -".split()
    report = subprocess.run(FFMPEG + arguments, input=data, stdout=subprocess.PIPE, check=False).stdout.decode()
    return "".join(line.split()[-1] + "\n" for line in report.splitlines() if not line.startswith("#"))


def encode(arguments, path):
    subprocess.run(FFMPEG + arguments.split() + [path], check=True)


def amr_file(frames):
    """FFmpeg has no AMR encoder, and any bits are a valid frame (RFC 4867, 5)."""
    bits = random.Random(1)
    speech = ((bits.getrandbits(AMR_12_2_BITS) << 4).to_bytes(31, "big") for _ in range(frames))
    return b"#!AMR\n" + b"".join(AMR_12_2_HEADER + frame for frame in speech)


def make_clips(folder):
    """Fills the folder, unless this very script has done so."""
    stamp = folder / "stamp"
    recipe = hashlib.sha256(pathlib.Path(__file__).read_bytes()).hexdigest()
    if stamp.exists() and stamp.read_text() == recipe:
        return

    folder.mkdir(parents=True, exist_ok=True)
    for name, arguments in VIDEO_CLIPS.items():
        clip = folder / f"{name}.mkv"
        encode(arguments, clip)
        (folder / f"{name}.md5").write_text(checksums("matroska", clip.read_bytes(), "0:v"))
    (folder / "aac.md5").write_text(checksums("matroska", (folder / "h264.mkv").read_bytes(), "0:a"))
    for name, arguments in RAW_AUDIO_CLIPS.items():
        encode(f"{SOUND} -t 1 -ar 8000 {arguments}", folder / f"{name}.raw")
    (folder / "amr.raw").write_bytes(amr_file(50))
    stamp.write_text(recipe)
