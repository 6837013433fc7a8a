#!/usr/bin/env python3
"""The web service's configuration, profile, system, parent-pid, capture and quit routes, and the
program stand-alone.

Usage: server_api_routes_test.py PATH/TO/joycon2-mapper PATH/TO/web [unittest options]
"""

import json
import os
import tempfile
import time
import unittest

from server_api_support import JSON_TYPE, Mapper, free_port, main, response_bytes


class Routes(unittest.TestCase):
    def setUp(self):
        self.mapper = Mapper()

    def tearDown(self):
        self.assertEqual(self.mapper.stop(), 0)

    def test_configuration_routes(self):
        m = self.mapper
        config = m.api("GET", "/api/config")
        self.assertEqual(config, m.saved_config())  # the start-up wrote the full file
        self.assertEqual(list(config),
                         ["bindings", "gamepad", "gyro", "mapping", "mouse", "notifications", "pairing", "profiles", "server", "sticks"])

        schema = m.api("GET", "/api/ui-schema")
        self.assertEqual(sorted(schema), ["actions", "defaults"])
        self.assertIn("none", schema["actions"])

        self.assertEqual(m.api("POST", "/api/autoconnect", ""), {"ok": True})  # absent reads as false
        self.assertEqual(m.saved_config()["pairing"]["autoConnect"], False)
        self.assertEqual(m.api("POST", "/api/autoconnect", '{"enabled":true}'), {"ok": True})
        self.assertEqual(m.saved_config()["pairing"]["autoConnect"], True)

        # Replace applies over the running configuration, but only save writes the file.
        self.assertEqual(m.api("POST", "/api/config/replace",
                               '{"server":{"port":8080},"pairing":{"autoConnect":false},'
                               '"sticks":{"left":{"deadzone":99999}}}'), {"ok": True})
        live = m.api("GET", "/api/config")
        self.assertEqual(live["server"]["port"], 8080)
        self.assertEqual(live["sticks"]["left"]["deadzone"], 32767)
        self.assertEqual(m.saved_config()["server"]["port"], config["server"]["port"])
        self.assertEqual(m.api("POST", "/api/config/replace", ""), {"ok": True})
        self.assertEqual(m.api("GET", "/api/config"), live)
        self.assertEqual(m.api("POST", "/api/config/save"), {"ok": True})
        self.assertEqual(m.saved_config(), live)

        # Defaults keep the live pairing records and auto-connect flag, nothing else.
        defaults = m.api("GET", "/api/config/default")
        self.assertEqual(defaults["pairing"], live["pairing"])
        self.assertEqual(defaults["server"]["port"], 17777)
        self.assertEqual(defaults["sticks"], schema["defaults"]["sticks"])

        # In embedded mode the server stays where it started.
        time.sleep(0.3)
        self.assertEqual(m.api("GET", "/api/state")["ok"], True)

    def test_profile_routes(self):
        m = self.mapper
        game = {"name": "Game", "rules": [{"windowClass": "game"}], "mapping": {"right": {"A": "key_custom:G"}}}
        self.assertEqual(m.api("POST", "/api/config/replace", json.dumps({"profiles": {"list": [{"name": "Default"}, game]}})),
                         {"ok": True})
        self.assertEqual(m.api("GET", "/api/state")["profile"], {"active": "Default", "layer": ""})

        # A switch puts the profile at the top level, keeps the one left in the list, and is saved.
        self.assertEqual(m.api("POST", "/api/profile", '{"name":"Game"}'), {"active": "Game", "ok": True})
        saved = m.saved_config()
        self.assertEqual(saved["profiles"]["active"], "Game")
        self.assertEqual(saved["mapping"]["right"], {"A": "key_custom:G"})
        self.assertEqual([p["name"] for p in saved["profiles"]["list"]], ["Default", "Game"])
        self.assertEqual(saved["profiles"]["list"][0]["mapping"]["right"]["A"], "key_custom:X")
        self.assertEqual(m.api("GET", "/api/state")["profile"]["active"], "Game")
        self.assertEqual(m.api("POST", "/api/profile", '{"step":"next"}'), {"active": "Default", "ok": True})
        self.assertEqual(m.api("GET", "/api/config")["mapping"]["right"]["A"], "key_custom:X")

        for body in ['{}', '{"name":1}', '{"step":"up"}', '{"name":"Game","step":"next"}']:
            with self.subTest(body=body):
                self.assertEqual(m.api_status("POST", "/api/profile", body), 400)
        # An unknown name is answered as an unknown path is: 404 with the error object.
        status, _, payload = m.request("POST", "/api/profile", '{"name":"Nope"}')
        self.assertEqual((status, json.loads(payload)),
                         ("HTTP/1.1 404 Error", {"error": 'No profile is named "Nope".', "ok": False}))

        # A binding that cannot be read is refused with where and why; nothing changes.
        before = m.api("GET", "/api/config")
        self.assertEqual(m.api_status("POST", "/api/config/replace", '{"bindings":{"right":{"Q":"key_a"}}}'), 400)
        self.assertEqual(m.api("GET", "/api/config"), before)

        gamepad = m.api("GET", "/api/system")["gamepad"]
        self.assertEqual(sorted(gamepad), ["available", "error", "fallback", "reason", "supported"])
        self.assertTrue(gamepad["supported"])
        if not gamepad["available"]:
            self.assertIn("/dev/uinput", gamepad["reason"])

        focus = m.api("GET", "/api/system")["focus"]
        self.assertEqual(sorted(focus), ["available", "backend", "reason"])
        if not focus["available"]:
            self.assertEqual(focus["backend"], "none")
            self.assertTrue(focus["reason"])

    def test_parent_pid_and_capture(self):
        m = self.mapper
        invalid = {"error": "invalid pid", "ok": False}
        for body in ("", "{}", '{"pid":0}', '{"pid":-5}', '{"pid":4294967296}'):
            with self.subTest(body=body):
                self.assertEqual(m.api("POST", "/api/parent-pid", body), invalid)
        # Our own pid: the program watches it, and we are alive.
        self.assertEqual(m.api("POST", "/api/parent-pid", '{"pid":%d}' % os.getpid()), {"ok": True})
        self.assertEqual(m.api("POST", "/api/capture-key"), {"error": "hook_failed", "ok": False})

    def test_answers_are_compact_with_sorted_keys(self):
        m = self.mapper
        for method, path in (("GET", "/api/state"), ("GET", "/api/config"), ("GET", "/api/ui-schema"),
                             ("GET", "/api/config/default")):
            with self.subTest(path=path):
                _, _, body = m.request(method, path)
                self.assertEqual(body, json.dumps(json.loads(body), separators=(",", ":"), sort_keys=True,
                                                  ensure_ascii=False).encode())

    def test_quit_answers_then_ends_the_program(self):
        m = self.mapper
        self.assertEqual(m.raw(b"POST /api/quit HTTP/1.1\r\n\r\n"), response_bytes(200, JSON_TYPE, b'{"ok":true}'))
        self.assertEqual(m.proc.wait(timeout=10), 0)


class StandAlone(unittest.TestCase):
    def test_no_platform_member(self):
        port = free_port()
        m = Mapper(embedded=False, config={"server": {"port": port}})
        try:
            self.assertEqual(m.port, port)
            self.assertNotIn("platform", m.state())
        finally:
            self.assertEqual(m.stop(), 0)

    def test_unwritable_configuration_file(self):
        with tempfile.TemporaryDirectory(prefix="mapper_server_cfg_") as folder:
            m = Mapper(config_path=folder)  # a folder where the file should be
            try:
                answer = m.api("POST", "/api/autoconnect", '{"enabled":false}')
                self.assertEqual(answer["ok"], True)
                self.assertTrue(answer["warning"])
                self.assertEqual(m.api("GET", "/api/config")["pairing"]["autoConnect"], False)
                answer = m.api("POST", "/api/config/save")
                self.assertEqual(answer["ok"], False)
                self.assertTrue(answer["error"])
            finally:
                self.assertEqual(m.stop(), 0)


if __name__ == "__main__":
    main(__doc__)
