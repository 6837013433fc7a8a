#!/usr/bin/env python3
"""The simulated controllers through the web service: state, connecting, pairing, disconnecting.

Usage: server_api_controllers_test.py PATH/TO/joycon2-mapper PATH/TO/web [unittest options]
"""

import unittest

from server_api_support import Mapper, main, wait_until

NOT_CONNECTED = "Controller is not connected. Connect it first (hold SYNC)."
ADAPTER = "0A:1B:2C:3D:4E:5F"  # the simulator's adapter
LEFT_ADDRESS = "98:B6:E9:11:22:01"
RIGHT_ADDRESS = "98:B6:E9:11:22:02"


class ControllersThroughTheApi(unittest.TestCase):
    def setUp(self):
        self.mapper = Mapper()

    def tearDown(self):
        self.assertEqual(self.mapper.stop(), 0)

    def wait_side(self, side, status, extra=lambda s: True):
        return wait_until(lambda: (lambda st: st if st[side]["status"] == status and extra(st[side]) else None)(
            self.mapper.state()), timeout=20, what="%s %s" % (side, status))

    def test_state_before_and_after_connecting_and_pairing(self):
        m = self.mapper
        state = m.state()
        self.assertEqual(sorted(state),
                         ["gyro", "left", "mouseStats", "notice", "ok", "pairing", "platform", "profile", "right"])
        self.assertEqual(state["platform"], "windows-vexil")
        self.assertEqual(state["notice"], {"code": "", "id": 0, "port": 0, "reason": "", "side": "left"})
        self.assertEqual(state["pairing"]["hostAddress"], ADAPTER)
        for side in ("left", "right"):
            s = state[side]
            self.assertEqual(len(s), 37)
            self.assertEqual((s["side"], s["status"], s["deviceName"], s["packetCount"]), (side, "disconnected", "", 0))
            self.assertEqual((s["raw"], s["rawLength"], s["opticalDistance"]), ([], 0, 65535))
            self.assertIsNone(s["batteryPercentApprox"])
            self.assertIsNone(s["batteryLevel"])
            self.assertIsNone(s["temperatureCelsius"])
            self.assertEqual(state["pairing"][side]["valid"], False)
        _, _, raw_body = m.request("GET", "/api/state?t=1")
        self.assertIn(b'"averageIntervalMs":0.0', raw_body)

        self.assertEqual(m.api("POST", "/api/pair/left"), {"error": NOT_CONNECTED, "ok": False})

        self.assertEqual(m.api("POST", "/api/connect/right"), {"ok": True})
        names = {"left": "Joy-Con 2 (L)", "right": "Joy-Con 2 (R)"}
        for side in ("left", "right"):
            s = self.wait_side(side, "connected", lambda s: s["packetCount"] > 2)[side]
            self.assertEqual(s["deviceName"], names[side])
            self.assertEqual(s["error"], "")
            self.assertTrue(3700 <= s["batteryVoltageMv"] <= 3900, s["batteryVoltageMv"])
            self.assertEqual(s["batteryPercentApprox"], 100)
            self.assertEqual(s["rawLength"], len(s["raw"]))
            self.assertGreater(s["rawLength"], 0)
            self.assertLessEqual(s["rawLength"], 128)
            self.assertGreater(s["rateHz"], 0)

        # Pairing end to end: the bond is kept in the live configuration and saved to the file.
        self.assertEqual(m.api("POST", "/api/pair/left"), {"ok": True})
        saved = m.saved_config()["pairing"]["left"]
        self.assertEqual(saved["paired"], True)
        self.assertEqual(saved["controllerAddress"], LEFT_ADDRESS)
        self.assertEqual(saved["hostAddress"], ADAPTER)
        self.assertEqual(saved["deviceName"], "Joy-Con 2 (L)")
        pairing = m.state()["pairing"]
        self.assertEqual(pairing["left"]["valid"], True)
        self.assertEqual(pairing["right"]["valid"], False)

        self.assertEqual(m.api("POST", "/api/disconnect/left"), {"ok": True})
        s = m.state()["left"]
        self.assertEqual((s["status"], s["packetCount"], s["raw"]), ("disconnected", 0, []))
        self.assertEqual(m.state()["right"]["status"], "connected")

    def test_connect_and_pair_bonds_both(self):
        m = self.mapper
        self.assertEqual(m.api("POST", "/api/connect/pair"), {"ok": True})

        def both_saved():
            try:
                pairing = m.saved_config()["pairing"]
            except (ValueError, OSError):
                return None
            return pairing["left"]["paired"] and pairing["right"]["paired"] and pairing

        pairing = wait_until(both_saved, timeout=25, what="both bonds in the file")
        self.assertEqual(pairing["left"]["controllerAddress"], LEFT_ADDRESS)
        self.assertEqual(pairing["right"]["controllerAddress"], RIGHT_ADDRESS)
        state = m.state()["pairing"]
        self.assertTrue(state["left"]["valid"] and state["right"]["valid"])


if __name__ == "__main__":
    main(__doc__)
