/*
 * Holds a python program as text and starts it as a child process, so that tests can meet the RTSP
 * client with replies of a chosen shape. Inside the program the main loop answers requests while a
 * second thread reads receiver reports, and both write to the one log that the tests poll. State
 * passes from request to request: SETUP stores the client's RTP port, PLAY sends ffmpeg to that
 * port, and TEARDOWN ends ffmpeg so that a later PLAY can start it again. A PLAY therefore needs a
 * SETUP before it.
 */
#pragma once
// A small RTSP responder in python3 for what gst-rtsp-server does not do: it
// answers over TCP or, for rtspu, over UDP, in the way its scenario names,
// writes every request line it gets (and each receiver report on its RTCP
// port) to a log file, and on PLAY streams an H.264 file with `ffmpeg -re
// ... -f rtp` to the client's RTP port.
#include <string>

#include "Network/PeerProcess.h"

// Over TCP, requests are cut at the blank line, so one may arrive in pieces; over UDP each
// datagram is one request. A second PLAY gets its reply but starts no second ffmpeg. "split" sends
// the DESCRIBE reply as bytes 0-6, 7-39 and the rest, 0.2 s apart; "two" puts a whole reply with
// CSeq 77 before it in the same write. A report block is 24 bytes from offset 8, and its byte 4
// and bytes 5-7 are logged as fraction/cumulative: one block without loss ends the line with "1
// 0/0". In the lossy relay packet 5 leaves after packet 6, and packet 10 is dropped.
inline const char* RtspResponderScript = R"PY(
import subprocess, threading, re
scenario, stream, logpath = sys.argv[2], sys.argv[3], sys.argv[4]
log = open(logpath, 'a', buffering=1)
udp = scenario == 'udp'
if udp:
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
else:
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', 0))
port = server.getsockname()[1]
rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
rtcp.bind(('127.0.0.1', 0))
rtcp_port = rtcp.getsockname()[1]
def reports():
    while True:
        data, source = rtcp.recvfrom(2048)
        if len(data) >= 8 and data[1] == 201:
            count = data[0] & 31
            blocks = []
            for i in range(count):
                b = data[8 + 24 * i: 32 + 24 * i]
                if len(b) == 24:
                    blocks.append('%d/%d' % (b[4], int.from_bytes(b[5:8], 'big')))
            log.write('RR %.3f %d %s\n' % (time.monotonic(), count, ' '.join(blocks)))
threading.Thread(target=reports, daemon=True).start()
base = 'rtsp://127.0.0.1:%d/live' % port
if scenario == 'absolute':
    sdp = ('v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nt=0 0\r\na=control:%s/session\r\n'
           'm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:%s/trackID=1\r\n') % (base, base)
else:
    sdp = ('v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nt=0 0\r\na=control:*\r\n'
           'm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n')
ffmpeg = None
# Between ffmpeg and the client: every 10th packet dropped, every 15th sent
# twice, every 20th held back behind the next; each drop is logged.
def start_lossy_relay(client_port):
    relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    relay.bind(('127.0.0.1', 0))
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    out.bind(('127.0.0.1', 0))
    def run():
        n = 0
        held = None
        while True:
            data, _ = relay.recvfrom(65536)
            n += 1
            if n % 10 == 0:
                log.write('DROP %.3f %d\n' % (time.monotonic(), n))
                continue
            if n % 20 == 5:
                held = data
                continue
            out.sendto(data, ('127.0.0.1', client_port))
            if held is not None:
                out.sendto(held, ('127.0.0.1', client_port))
                held = None
            if n % 15 == 0:
                out.sendto(data, ('127.0.0.1', client_port))
    threading.Thread(target=run, daemon=True).start()
    return relay.getsockname()[1]
def reply(cseq, extra='', body=''):
    text = 'RTSP/1.0 200 OK\r\nCSeq: %s\r\n%s' % (cseq, extra)
    if body:
        text += 'Content-Type: application/sdp\r\nContent-Length: %d\r\n' % len(body)
    return (text + '\r\n' + body).encode()
def answer(request, send):
    global ffmpeg
    line = request.split('\r\n')[0]
    log.write('REQ %.3f %s\n' % (time.monotonic(), line))
    m = re.search(r'CSeq: (-?\d+)', request)
    cseq = m.group(1) if m else '0'
    method = line.split(' ')[0]
    if method == 'DESCRIBE':
        r = reply(cseq, '', sdp)
        if scenario == 'split':
            send(r[:7]); time.sleep(0.2); send(r[7:40]); time.sleep(0.2); send(r[40:])
        elif scenario == 'two':
            send(b'RTSP/1.0 200 OK\r\nCSeq: 77\r\n\r\n' + r)
        else:
            send(r)
    elif method == 'SETUP':
        m = re.search(r'client_port=(\d+)-(\d+)', request)
        client = int(m.group(1))
        send(reply(cseq, 'Transport: RTP/AVP;unicast;client_port=%s-%s;server_port=%d-%d\r\nSession: 4711;timeout=60\r\n'
                   % (m.group(1), m.group(2), rtcp_port - 1, rtcp_port)))
        answer.client = client
    elif method == 'PLAY':
        if scenario == 'refuseplay':
            send(('RTSP/1.0 461 Unsupported Transport\r\nCSeq: %s\r\n\r\n' % cseq).encode())
            return
        send(reply(cseq, 'Session: 4711\r\nRange: npt=0.000-\r\n'))
        if ffmpeg is None:
            target = answer.client
            if scenario == 'lossy':
                target = start_lossy_relay(answer.client)
            ffmpeg = subprocess.Popen(['ffmpeg', '-nostdin', '-v', 'error', '-re', '-i', stream, '-c', 'copy', '-f', 'rtp',
                                       'rtp://127.0.0.1:%d?localrtcpport=%d' % (target, rtcp_port + 2)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elif method == 'TEARDOWN':
        if ffmpeg is not None:
            ffmpeg.terminate(); ffmpeg.wait(); ffmpeg = None
        if scenario != 'noteardown':
            send(reply(cseq))
publish(port)
try:
    if udp:
        while True:
            data, source = server.recvfrom(6000)
            answer(data.decode('latin-1'), lambda b: server.sendto(b, source))
    else:
        server.listen(4)
        while True:
            connection, _ = server.accept()
            buffered = b''
            while True:
                chunk = connection.recv(6000)
                if not chunk: break
                buffered += chunk
                while b'\r\n\r\n' in buffered:
                    head, buffered = buffered.split(b'\r\n\r\n', 1)
                    answer(head.decode('latin-1') + '\r\n\r\n', connection.sendall)
finally:
    if ffmpeg is not None:
        ffmpeg.terminate()
)PY";

// Returns the port to put in the client's URL; the tests take only a value above 0 as started. The
// scenario is compared by exact name, and one the script doesn't test for, such as "plain", gets
// ordinary replies over TCP. The stream file is opened only when a PLAY starts ffmpeg. The log is
// appended to and flushed line by line, so it can be read while the responder runs.
inline int startRtspResponder(PeerProcess* peer, const std::string& scenario, const std::string& stream,
                              const std::string& log) {
  // The prelude must come first: the script uses sys, socket, time and publish without importing
  // or defining them. The list's order is fixed too, since the script reads these three as
  // sys.argv[2], [3] and [4].
  return startPythonPeer(peer, std::string(PythonPeerPrelude) + RtspResponderScript, {scenario, stream, log});
}
