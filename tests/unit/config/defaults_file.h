#pragma once
// The configuration file a first start writes, byte for byte.

#include <string>

namespace joycon::webgui::test {

// The defaults file exactly as it must appear on disk.
inline const std::string kDefaultsFile = R"({
  "bindings": {
    "chords": [],
    "layers": [],
    "left": {},
    "right": {}
  },
  "gamepad": {
    "faceButtons": "position",
    "layout": "pair",
    "output": "keyboardMouse"
  },
  "gyro": {
    "calibrations": {},
    "left": {
      "activation": "always",
      "enabled": false,
      "horizontalAxis": "x",
      "invertHorizontal": false,
      "invertVertical": false,
      "maxSensitivity": 0.0,
      "maxSpeed": 0.0,
      "minSensitivity": 0.0,
      "minSpeed": 0.0,
      "realWorldCalibration": 0.0,
      "sensitivity": 10.0,
      "smoothing": 0.0,
      "smoothingWindowMs": 45.0,
      "space": "player",
      "tightening": 0.0,
      "verticalAxis": "y"
    },
    "right": {
      "activation": "always",
      "enabled": false,
      "horizontalAxis": "x",
      "invertHorizontal": false,
      "invertVertical": false,
      "maxSensitivity": 0.0,
      "maxSpeed": 0.0,
      "minSensitivity": 0.0,
      "minSpeed": 0.0,
      "realWorldCalibration": 0.0,
      "sensitivity": 10.0,
      "smoothing": 0.0,
      "smoothingWindowMs": 45.0,
      "space": "player",
      "tightening": 0.0,
      "verticalAxis": "y"
    }
  },
  "mapping": {
    "left": {
      "Capture": "key_custom:W",
      "Down": "key_custom:Z",
      "L": "mouse_left",
      "L3": "key_shift",
      "Left": "key_custom:CTRL",
      "Minus": "key_custom:Q",
      "Right": "key_custom:X",
      "SL": "key_custom:E",
      "SR": "key_custom:SPACE",
      "Up": "key_custom:C",
      "ZL": "mouse_right"
    },
    "right": {
      "A": "key_custom:X",
      "B": "key_custom:Z",
      "C": "key_custom:W",
      "Home": "key_custom:s",
      "Plus": "key_custom:Q",
      "R": "mouse_left",
      "R3": "key_custom:SHIFT",
      "SL": "key_space",
      "SR": "key_e",
      "X": "key_custom:C",
      "Y": "key_custom:CTRL",
      "ZR": "mouse_right"
    }
  },
  "mouse": {
    "left": {
      "accelFlatMin": 2800,
      "acceleration": 0.04,
      "baseSensitivity": 0.1,
      "distanceThreshold": 2750,
      "enabled": true,
      "exponent": 0.5,
      "maxGain": 2.5,
      "opticalTiltBlock": false,
      "opticalTiltScroll": true,
      "tiltScrollSensitivity": 0.08
    },
    "right": {
      "accelFlatMin": 2800,
      "acceleration": 0.04,
      "baseSensitivity": 0.1,
      "distanceThreshold": 2750,
      "enabled": true,
      "exponent": 0.5,
      "maxGain": 2.5,
      "opticalTiltBlock": false,
      "opticalTiltScroll": true,
      "tiltScrollSensitivity": 0.08
    }
  },
  "notifications": {
    "battery": true,
    "batteryLowPercent": 20,
    "connection": true,
    "pairing": true,
    "profile": true
  },
  "pairing": {
    "autoConnect": true,
    "left": {
      "controllerAddress": "",
      "deviceName": "",
      "hostAddress": "",
      "paired": false
    },
    "right": {
      "controllerAddress": "",
      "deviceName": "",
      "hostAddress": "",
      "paired": false
    }
  },
  "profiles": {
    "active": "Default",
    "autoSwitch": true,
    "fallback": "",
    "list": [
      {
        "bindings": {
          "chords": [],
          "layers": [],
          "left": {},
          "right": {}
        },
        "gamepad": {
          "faceButtons": "position",
          "layout": "pair",
          "output": "keyboardMouse"
        },
        "gyro": {
          "left": {
            "activation": "always",
            "enabled": false,
            "horizontalAxis": "x",
            "invertHorizontal": false,
            "invertVertical": false,
            "maxSensitivity": 0.0,
            "maxSpeed": 0.0,
            "minSensitivity": 0.0,
            "minSpeed": 0.0,
            "realWorldCalibration": 0.0,
            "sensitivity": 10.0,
            "smoothing": 0.0,
            "smoothingWindowMs": 45.0,
            "space": "player",
            "tightening": 0.0,
            "verticalAxis": "y"
          },
          "right": {
            "activation": "always",
            "enabled": false,
            "horizontalAxis": "x",
            "invertHorizontal": false,
            "invertVertical": false,
            "maxSensitivity": 0.0,
            "maxSpeed": 0.0,
            "minSensitivity": 0.0,
            "minSpeed": 0.0,
            "realWorldCalibration": 0.0,
            "sensitivity": 10.0,
            "smoothing": 0.0,
            "smoothingWindowMs": 45.0,
            "space": "player",
            "tightening": 0.0,
            "verticalAxis": "y"
          }
        },
        "mapping": {
          "left": {
            "Capture": "key_custom:W",
            "Down": "key_custom:Z",
            "L": "mouse_left",
            "L3": "key_shift",
            "Left": "key_custom:CTRL",
            "Minus": "key_custom:Q",
            "Right": "key_custom:X",
            "SL": "key_custom:E",
            "SR": "key_custom:SPACE",
            "Up": "key_custom:C",
            "ZL": "mouse_right"
          },
          "right": {
            "A": "key_custom:X",
            "B": "key_custom:Z",
            "C": "key_custom:W",
            "Home": "key_custom:s",
            "Plus": "key_custom:Q",
            "R": "mouse_left",
            "R3": "key_custom:SHIFT",
            "SL": "key_space",
            "SR": "key_e",
            "X": "key_custom:C",
            "Y": "key_custom:CTRL",
            "ZR": "mouse_right"
          }
        },
        "mouse": {
          "left": {
            "accelFlatMin": 2800,
            "acceleration": 0.04,
            "baseSensitivity": 0.1,
            "distanceThreshold": 2750,
            "enabled": true,
            "exponent": 0.5,
            "maxGain": 2.5,
            "opticalTiltBlock": false,
            "opticalTiltScroll": true,
            "tiltScrollSensitivity": 0.08
          },
          "right": {
            "accelFlatMin": 2800,
            "acceleration": 0.04,
            "baseSensitivity": 0.1,
            "distanceThreshold": 2750,
            "enabled": true,
            "exponent": 0.5,
            "maxGain": 2.5,
            "opticalTiltBlock": false,
            "opticalTiltScroll": true,
            "tiltScrollSensitivity": 0.08
          }
        },
        "name": "Default",
        "rules": [],
        "sticks": {
          "left": {
            "deadzone": 8000,
            "diagonalUnlockRadius": 14000,
            "down": "key_left",
            "eightWayHysteresisDegrees": 8.0,
            "fourWayHysteresisDegrees": 12.0,
            "hysteresis": 1600,
            "left": "key_down",
            "right": "key_right",
            "up": "key_up"
          },
          "right": {
            "deadzone": 8000,
            "diagonalUnlockRadius": 14000,
            "down": "key_down",
            "eightWayHysteresisDegrees": 8.0,
            "fourWayHysteresisDegrees": 12.0,
            "hysteresis": 1600,
            "left": "key_left",
            "right": "key_right",
            "up": "key_up"
          }
        }
      }
    ]
  },
  "server": {
    "port": 17777
  },
  "sticks": {
    "left": {
      "deadzone": 8000,
      "diagonalUnlockRadius": 14000,
      "down": "key_left",
      "eightWayHysteresisDegrees": 8.0,
      "fourWayHysteresisDegrees": 12.0,
      "hysteresis": 1600,
      "left": "key_down",
      "right": "key_right",
      "up": "key_up"
    },
    "right": {
      "deadzone": 8000,
      "diagonalUnlockRadius": 14000,
      "down": "key_down",
      "eightWayHysteresisDegrees": 8.0,
      "fourWayHysteresisDegrees": 12.0,
      "hysteresis": 1600,
      "left": "key_left",
      "right": "key_right",
      "up": "key_up"
    }
  }
}
)";

}  // namespace joycon::webgui::test
