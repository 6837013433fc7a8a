/* Texts of the page in Simplified Chinese and English, and the small API that looks them up.
 * Loaded before every other script; depends on nothing. A host shell may evaluate this file
 * inside its own environment (a global `tEnv`), in which case the window is left untouched. */
(function () {
  'use strict';

  var STORAGE_KEY = 'joycon-webgui-language';
  var SUPPORTED_LANGUAGES = ['zh-CN', 'en'];

  var TRANSLATIONS = {
    'zh-CN': {
      meta: { title: 'Joy-Con 2 Web GUI' },
      app: { tagline: '把 Joy-Con 2 变成键盘和鼠标' },
      language: { label: '语言' },
      toolbar: {
        serverSettings: '服务器设置',
        saveApply: '保存并应用',
        export: '导出配置',
        import: '导入配置',
        unsavedChanges: '有未保存的修改'
      },
      prompt: {
        holdSyncToConnect: '长按 Sync 键(侧面小圆钮)来连接',
        redirectingToNewPort: '端口已更新，正在跳转到 {port}',
        portNotMoved: '服务器没有切换到端口 {port}，页面仍留在当前端口'
      },
      vexil: {
        associate: '关联手柄',
        associateHint: '长按 Sync 键后，请在系统弹框中选择 Joy-Con 2',
        pairedValid: '已保存，长按 Sync（侧面小圆钮）来连接',
        connectGuide: '长按每只 Joy-Con 2 侧面的 Sync 键，即可连接',
        connectPairStarting: '正在启动连接并配对…',
        connectPairHint: '连接后手柄会与本机配对，之后按任意键即可重连',
        connectPairStartFailed: '连接并配对启动失败，请确认 Tarnwick 映射服务可用后重试。'
      },
      device: {
        left: 'Joy-Con（左）',
        right: 'Joy-Con（右）',
        notConnected: '未连接'
      },
      batteryPill: {
        unavailable: '电池 —',
        noVoltage: '电池 无读数',
        charging: '充电中'
      },
      button: {
        connect: '连接',
        startConnect: '开始连接',
        startConnectPair: '连接并配对',
        disconnect: '断开',
        pair: '配对'
      },
      pairing: {
        autoConnect: '自动连接已配对的手柄',
        notPaired: '未配对',
        pairedValid: '已配对到本机（按任意键即可重连）',
        pairedInvalid: '已配对，但本机蓝牙地址已变化，需重新配对',
        pairing: '正在配对…',
        pairSuccess: '配对成功',
        pairFailed: '配对失败：{detail}'
      },
      notice: {
        duplicateSameSide: '检测到第二只{side} Joy-Con，已忽略（每侧仅支持一只）',
        apkUpdateRequired: '请将 Tarnwick 应用更新到最新版本后重试',
        associateFailed: '手柄关联失败，请重试',
        portSwitchFailed: '无法切换到端口 {port}（{reason}），服务器仍在当前端口'
      },
      section: {
        interactiveMapping: '交互式映射',
        interactiveMappingHint: '点击手柄上的按键、摇杆或鼠标区域来编辑映射',
        realtimeStatus: '实时状态',
        packetLab: '数据包实验室',
        packetLabHint: '以十六进制、数值和位查看原始输入报告'
      },
      packetLab: {
        noData: '无数据（未连接或尚未收到有效包）',
        bytesLabel: '长度 {n} 字节',
        sectionHex: '十六进制',
        sectionValues: '数值（小端）',
        sectionBits: '位',
        diffHint: '与上一包不同的字节、数值和位会标红，并在 10 秒内逐渐褪色。',
        pinHint: '点击单元格可将其固定为绿色；点击偏移列可固定整行。'
      },
      side: {
        left: '左侧',
        right: '右侧',
        mouse: '鼠标'
      },
      editor: {
        kicker: '编辑器',
        selectPromptTitle: '选择一个按键',
        selectPromptBody: '点击左侧手柄图上的按键、摇杆或鼠标区域，在这里编辑它的映射。',
        close: '关闭',
        closeDialog: '关闭编辑器',
        listenKey: '页面录入',
        listenKeyStop: '停止录入',
        listenKeyHint: '请按键（Esc 取消）。部分浏览器快捷键可能被拦截，可改用「系统捕获」。',
        listenKeyUnknownCode: '无法从页面识别该键：{code}。可手动输入或使用「系统捕获」。',
        captureKeyNative: '系统捕获',
        captureKeyWaiting: '正在等待键盘… 按 Esc 取消（约 45 秒内）',
        captureKeyCancelled: '已取消',
        captureKeyAborted: '请求超时或已中断',
        captureKeyFailed: '捕获失败：{detail}',
        captureError: {
          timeout: '等待超时',
          hook_failed: '键盘钩子无法安装',
          unsupported_key: '该键暂不支持'
        }
      },
      buttonEditor: {
        mappingId: '映射 ID: {runtimeId}',
        mappingAction: '映射动作',
        kickerLeft: '左手柄按键',
        kickerRight: '右手柄按键'
      },
      stickEditor: {
        rangeHint: '摇杆范围：左 <code>-32767</code> / 中 <code>0</code> / 右 <code>32767</code>，上 <code>-32767</code> / 中 <code>0</code> / 下 <code>32767</code>。',
        deadzone: '死区',
        hysteresis: '回差',
        diagonalUnlockRadius: '斜向解锁半径',
        fourWayHysteresisDegrees: '四向角度回差（度）',
        eightWayHysteresisDegrees: '八向角度回差（度）',
        radialHysteresisTag: '径向回差',
        angularHysteresisTag: '角度回差',
        diagonalUnlockTag: '斜向解锁',
        stickPress: '摇杆按下（{id}）',
        kickerLeft: '左摇杆',
        kickerRight: '右摇杆'
      },
      mouseEditor: {
        opticalTagLeft: '左手柄光学传感器',
        opticalTagRight: '右手柄光学传感器',
        enableMapping: '启用鼠标映射',
        baseSensitivity: '基础灵敏度',
        acceleration: '加速度',
        exponent: '加速曲线指数',
        maxGain: '最大增益',
        distanceThreshold: '距离阈值',
        opticalTiltScroll: '倾斜时滚动',
        opticalTiltBlock: '倾斜时屏蔽移动',
        accelFlatMin: '平放判定阈值',
        tiltScrollSensitivity: '倾斜滚动灵敏度',
        kickerLeft: '左手柄鼠标',
        kickerRight: '右手柄鼠标'
      },
      gyroEditor: {
        title: '陀螺仪鼠标',
        tag: '转动手柄来移动指针',
        enable: '启用陀螺仪鼠标',
        activation: '开启方式',
        activationAlways: '始终开启',
        activationHold: '按住按键时',
        activationToggle: '按键切换开关',
        activationHoldHint: '请把一个按键映射为「陀螺仪（按住）」。',
        activationToggleHint: '请把一个按键映射为「陀螺仪（切换）」。',
        space: '参考空间',
        spacePlayer: '玩家空间：任意握持',
        spaceLocal: '本地空间：手柄自身的轴',
        spacePlayerHint: '无论手柄怎样握持，左右转动都让指针横向移动；由重力判断哪边朝上。',
        spaceLocalHint: '由下面选定的陀螺仪轴移动指针；这些轴随手柄一起转动。',
        horizontalAxis: '水平方向的轴',
        verticalAxis: '垂直方向的轴',
        axisX: 'X 轴',
        axisY: 'Y 轴',
        axisZ: 'Z 轴',
        invertHorizontal: '水平反向',
        invertVertical: '垂直反向',
        sensitivity: '灵敏度',
        curveHeading: '加速曲线',
        minSpeed: '低速',
        minSensitivity: '低速灵敏度',
        maxSpeed: '高速',
        maxSensitivity: '高速灵敏度',
        curveOn: '已开启：在两个速度之间，灵敏度从低速值升到高速值。',
        curveOff: '未开启：任何速度都使用上面的灵敏度。高速大于低速、且两个灵敏度都大于 0 时开启。',
        realWorldCalibration: '真实世界校准',
        realWorldHint: '游戏中转动 1 度所需的鼠标计数；0 为关闭。设置后，灵敏度表示手柄每转 1 度游戏中转动的度数（1 为一比一）。',
        steadinessHeading: '稳定',
        steadinessHint: '低于收紧速度时，细微的转动会被平滑地缩小；低于平滑速度时，转动会在平滑窗口内取平均。0 为关闭。',
        tightening: '收紧速度',
        smoothing: '平滑速度',
        smoothingWindowMs: '平滑窗口',
        unitPixels: '像素/度',
        unitGameDegrees: '游戏内度数/度',
        unitDps: '度/秒',
        unitMs: '毫秒',
        unitCounts: '计数/度',
        liveHeading: '实时读数',
        rate: '陀螺仪',
        rateValue: 'x {x} · y {y} · z {z} 度/秒',
        state: '状态',
        atRest: '静止',
        moving: '在动',
        active: '正在移动指针',
        inactive: '未移动指针',
        calibrationHeading: '校准',
        biasMeasured: '零漂已测量',
        biasNotMeasured: '零漂未测量',
        scaleMeasured: '比例 {scale} 计数/（度/秒），已测量',
        scaleDefault: '比例 {scale} 计数/（度/秒），默认值',
        still: '静置校准',
        stillHint: '测量零漂：把手柄平放在桌上，静置约 3 秒。',
        turn: '整圈校准',
        turnHint: '测量比例：把手柄准确地转一整圈（平放在桌上转最方便），然后按「完成」。',
        finish: '完成',
        cancel: '取消',
        progress: '校准进度',
        stillRunning: '请保持静止…',
        turnRunning: '已转 {degrees}° / 360°',
        done: '校准完成。{message}',
        failed: '校准失败：{message}',
        notConnected: '连接该手柄后即可校准。',
        unavailable: '程序没有提供陀螺仪数据。',
        refused: '无法校准：{detail}',
        notSaved: '已校准，但未能保存：{detail}'
      },
      serverEditor: {
        localTag: '仅本机 127.0.0.1',
        webPort: '网页端口',
        kicker: '服务器',
        title: '服务器设置'
      },
      notifications: {
        heading: '通知',
        profile: '方案切换',
        connection: '连接',
        battery: '低电量',
        pairing: '配对',
        batteryLowPercent: '低电量阈值（%）',
        unavailable: '通知无法显示在桌面上：{reason}。',
        noReason: '原因未知',
        noSessionBus: '没有会话总线，因此无法显示通知',
        noServer: '会话总线上没有通知服务器应答（{detail}）',
        windows: '此版本在 Windows 上不显示通知',
        unsupported: '此版本不显示通知'
      },
      directions: {
        up: '上',
        left: '左',
        down: '下',
        right: '右'
      },
      actions: {
        none: '无',
        mouseLeft: '鼠标左键',
        mouseRight: '鼠标右键',
        mouseMiddle: '鼠标中键',
        mouseWheelUp: '滚轮向上',
        mouseWheelDown: '滚轮向下',
        keySpace: '空格键',
        keyEnter: '回车键',
        keyEscape: 'Esc 键',
        keyTab: 'Tab 键',
        keyCtrl: 'Ctrl 键',
        keyShift: 'Shift 键',
        keyAlt: 'Alt 键',
        keyUp: '方向键 上',
        keyDown: '方向键 下',
        keyLeft: '方向键 左',
        keyRight: '方向键 右',
        keyW: 'W 键',
        keyA: 'A 键',
        keyS: 'S 键',
        keyD: 'D 键',
        keyQ: 'Q 键',
        keyE: 'E 键',
        keyR: 'R 键',
        keyF: 'F 键',
        key1: '数字键 1',
        key2: '数字键 2',
        key3: '数字键 3',
        key4: '数字键 4',
        key5: '数字键 5',
        gyroHold: '陀螺仪（按住）',
        gyroToggle: '陀螺仪（切换）',
        keyCustom: '自定义按键...'
      },
      hotspots: {
        leftZl: 'ZL 键',
        leftL: 'L 键',
        leftMinus: '- 键',
        leftStick: '左摇杆',
        leftUp: '上方向键',
        leftLeft: '左方向键',
        leftRight: '右方向键',
        leftDown: '下方向键',
        leftCapture: '截图键',
        leftMouse: '左手柄鼠标',
        leftSl: 'SL 键（左手柄）',
        leftSr: 'SR 键（左手柄）',
        rightZr: 'ZR 键',
        rightR: 'R 键',
        rightMouse: '鼠标设置',
        rightPlus: '+ 键',
        rightX: 'X 键',
        rightY: 'Y 键',
        rightA: 'A 键',
        rightB: 'B 键',
        rightStick: '右摇杆',
        rightHome: 'Home 键',
        rightC: 'C 键',
        rightSl: 'SL 键（右手柄）',
        rightSr: 'SR 键（右手柄）'
      },
      hotspotBadge: {
        mouseLeft: '左键',
        mouseRight: '右键',
        mouseMiddle: '中键',
        wheelUp: '滚轮↑',
        wheelDown: '滚轮↓',
        space: '空格',
        enter: '回车',
        mouseOn: '开启',
        mouseOff: '关闭',
        gyroHold: '陀螺',
        gyroToggle: '陀螺⇄',
        macro: '宏'
      },
      stats: {
        controller: {
          status: '状态',
          device: '设备',
          packets: '包数',
          rateHz: '频率（Hz）',
          avgIntervalMs: '平均间隔（毫秒）',
          buttonBits: '按键位',
          opticalDistance: '光学距离',
          optical: '光学位移',
          leftStick: '左摇杆',
          rightStick: '右摇杆',
          battery: '电池',
          batteryEstimate: '估算',
          batteryCurrent: '电流',
          temperature: '温度',
          temperatureRaw: '原始值',
          temperatureLeftNote: '左手柄：0x2c 处与温度相关的原始值（越大越热）',
          temperatureSecondary: '次级温度',
          temperatureSecondaryLeftNote: '左手柄：0x2e 处的次级温度或状态值',
          magnetometer: '磁力计（原始 s16 小端 @0x19）',
          accelerometer: '加速度计（原始 s16 小端 @0x30）',
          gyroscope: '陀螺仪（原始 s16 小端 @0x36）',
          charger: '充电器',
          chargerConnected: '已接入充电线',
          chargerDisconnected: '未接充电线',
          chargerBits: '充电位',
          error: '错误'
        },
        mouse: {
          movedPackets: '移动包数',
          injectedMoves: '注入移动次数',
          gatedPackets: '被屏蔽包数',
          avgDispatchUs: '平均派发耗时（微秒）',
          maxDispatchUs: '最大派发耗时（微秒）',
          distanceLast: '最近距离',
          distanceMin: '最小距离',
          distanceMax: '最大距离'
        }
      },
      statusValue: {
        connected: '已连接',
        disconnected: '未连接',
        connecting: '尝试连接中',
        error: '错误'
      },
      output: {
        noneWarning: '没有可用的键盘和鼠标输出（{detail}），手柄的操作不会传到其他程序。',
        chosenNone: '启动时指定了 --output none',
        noDisplay: '没有 X 显示：未设置 DISPLAY',
        cannotOpenDisplay: '无法打开 X 显示 {display}',
        cannotOpenDevice: '无法打开 {path}：{reason}',
        detailSeparator: '；'
      },
      toast: {
        saved: '已保存并应用',
        replaceFailed: '服务器拒绝了该配置：{detail}',
        saveFailed: '已应用，但未能保存：{detail}',
        importUnreadable: '该文件不是配置文件（需要 JSON 对象），未做任何更改',
        noAnswer: '服务器没有响应'
      },
      connection: {
        unreachable: '服务器无响应，正在重试…下方显示的是最后收到的数值。',
        statusUnreachable: '无响应',
        statsStale: '最后收到的数值，非实时'
      },
      systemError: {
        addressInUse: '端口已被占用',
        permissionDenied: '没有权限',
        noSuchFile: '文件或设备不存在'
      },
      bluetooth: {
        noneWarning: '没有可用的蓝牙后端（{reason}），手柄无法连接。用 --simulate 启动本程序，可以用虚拟手柄试用。'
      },
      configFile: {
        keptAside: '配置文件 {path} 无法读取（{reason}）。原内容已保存为 {keptAs}，程序以默认设置启动。',
        leftAlone: '配置文件 {path} 无法读取（{reason}），已原样保留；在修复或删除它之前，更改无法保存。',
        partsDropped: '配置文件中有无法使用的部分，已被略去：{parts}。原文件已另存为 {keptAs}，其余设置照常生效。',
        partsDroppedLeftAlone: '配置文件中有无法使用的部分，已被略去：{parts}。文件已原样保留，其余设置照常生效；在修复或删除它之前，更改无法保存。',
        unsafePort: '网页浏览器拒绝打开端口 {port} 上的页面，请换一个端口。'
      },
      binding: {
        kindGroup: '{slot}的类型',
        kindId: '动作',
        kindCombo: '组合键',
        kindMacro: '宏',
        kindLayer: '层',
        kindProfile: '方案',
        tapAction: '轻按动作',
        holdAction: '长按动作',
        doubleTapAction: '双击动作',
        holdEnable: '长按时执行另一个动作',
        holdMs: '长按判定（毫秒）',
        doubleTapEnable: '双击时执行另一个动作',
        doubleTapMs: '双击间隔（毫秒）',
        turbo: '连发',
        turboRate: '每秒连发次数',
        perSecond: '次/秒',
        toggle: '切换（按一次按下，再按一次松开）',
        addKey: '添加按键',
        comboKey: '第 {n} 个键',
        addStep: '添加步骤',
        stepName: '第 {n} 步',
        stepKey: '{item}的按键',
        stepText: '{item}要输入的文字',
        stepMoveX: '{item}的水平移动',
        stepMoveY: '{item}的垂直移动',
        step: {
          tap: '轻按',
          press: '按下',
          release: '松开',
          text: '输入文字',
          waitMs: '等待（毫秒）',
          wheel: '滚轮（格）',
          move: '移动指针',
          waitMsValue: '{item}的等待毫秒数',
          wheelValue: '{item}的滚轮格数'
        },
        noLayers: '当前方案还没有层，请先在“管理层”中添加。',
        layerName: '层',
        layerMode: '层的方式',
        layerHold: '按住时启用',
        layerToggle: '按一下开关',
        profileTarget: '切换到',
        profileNext: '下一个方案',
        profilePrevious: '上一个方案',
        macroSpoken: '宏（{n} 步）',
        layerHoldSpoken: '按住启用层 {name}',
        layerToggleSpoken: '开关层 {name}',
        profileSpoken: '切换到方案 {name}',
        stickDirection: '摇杆{direction}'
      },
      list: {
        moveUp: '{item}上移',
        moveDown: '{item}下移',
        remove: '删除{item}'
      },
      layers: {
        heading: '层',
        base: '基础',
        manage: '管理层…',
        kicker: '层',
        title: '管理层',
        hint: '层在被某个按键启用时覆盖基础映射；层里没有设置的按键沿用基础映射。',
        none: '还没有层',
        nameOf: '层 {layer} 的名称',
        delete: '删除',
        deleteNamed: '删除层 {layer}',
        newName: '新层的名称',
        newPlaceholder: '例如 Fn',
        add: '添加层',
        nameInvalid: '层名称需要 1 到 64 个字符',
        nameTaken: '已有名为 {name} 的层',
        tooMany: '最多 {max} 个层',
        mapHere: '在层 {layer} 中设置这个按键',
        fallsThrough: '沿用基础映射：{action}',
        fromBaseSpoken: '{action}（沿用基础映射）',
        editingChip: '正在编辑层：{layer}'
      },
      chords: {
        open: '同按组合…',
        kicker: '同按组合',
        title: '同按组合',
        hint: '两个按键在时间窗口内一起按下时，执行组合的动作，两个按键各自的动作不会执行。',
        item: '第 {n} 个组合',
        first: '{item}的第一个按键',
        second: '{item}的第二个按键',
        windowMs: '时间窗口（毫秒）',
        action: '{item}的动作',
        add: '添加组合'
      },
      focus: {
        noDisplay: '没有 X 显示：未设置 DISPLAY',
        wayland: '此 Wayland 会话不提供当前窗口',
        cannotOpen: '无法打开 X 显示 {display}',
        lost: '与 X 显示 {display} 的连接已断开',
        noWake: '焦点监视器没有唤醒描述符',
        unsupported: '此版本无法识别当前窗口',
        compositorGone: '无法连接 Wayland 合成器（{name}）',
        compositorSilent: 'Wayland 合成器（{name}）没有应答',
        noToplevels: '此 Wayland 合成器不提供当前窗口（没有 wlr foreign-toplevel 管理器）',
        compositorLost: '与 Wayland 合成器（{name}）的连接已断开',
        compositorFinished: 'Wayland 合成器不再列出它的窗口',
        kwinWaiting: '正在会话总线上等待 KWin 提供当前窗口',
        noSessionBus: '没有会话总线，{name} 无法提供当前窗口',
        sessionBusLost: '与会话总线的连接已断开',
        gnomeWaiting: '正在会话总线上等待 GNOME Shell 提供当前窗口',
        gnomeDisabled: 'GNOME Shell 扩展“Joy-Con 2 Mapper focus”未启用：请在“扩展”应用中启用（gnome-extensions enable {uuid}）',
        gnomeNotLoaded: 'GNOME Shell {version} 没有加载扩展“Joy-Con 2 Mapper focus”（{uuid}）：在 Wayland 下，安装本程序后请注销并重新登录一次，然后在“扩展”应用中启用它',
        gnomeFailed: 'GNOME Shell {version} 无法运行扩展“Joy-Con 2 Mapper focus”（{uuid}）：原因见“扩展”应用',
        onlyX11: '此 Wayland 会话只显示 X11 程序（XWayland）的窗口：Wayland 程序在前台时，以最后一个 X11 窗口为准',
        noneActive: '合成器列出了窗口，但没有把任何窗口标为当前窗口：在它标出之前，方案不跟随任何窗口'
      },
      gamepad: {
        title: '方案 {name} 的输出',
        output: '手柄发送',
        keyboardMouse: '键盘和鼠标',
        keyboardMouseHint: '按本页的映射发送按键、鼠标按键和指针移动。',
        gamepadOnly: '游戏手柄',
        gamepadOnlyHint: '一个供游戏使用的虚拟游戏手柄；按键、摇杆、光学传感器和陀螺仪不再发送按键，也不移动指针。',
        both: '两者都发送',
        bothHint: '同时发送游戏手柄，以及按映射的键盘和鼠标操作。',
        layout: '手柄布局',
        pair: '两只合成一个手柄',
        pairHint: '左右两只合在一起，是一个有两根摇杆的手柄。',
        sideways: '每只横握各为一个手柄',
        sidewaysHint: '每只手柄横握（SL 和 SR 朝上）各自是一个手柄：每位玩家一个。',
        faceButtons: '面键（A、B、X、Y）',
        position: '按位置（游戏经 SDL 所见）',
        positionHint: '不论印的是什么字母，最下方的键在游戏中是 A，右边的是 B，左边的是 X，上方的是 Y（这对手柄最下方的键印的是 B）。',
        label: '按印刷的字母',
        labelHint: '印有 A 的键为南键，B 为东键，X 为北键，Y 为西键。',
        unavailable: '现在无法建立游戏手柄：{reason}',
        error: '无法建立此方案的游戏手柄：{error}',
        fallback: '在能建立游戏手柄之前，改为发送键盘和鼠标。',
        cannotOpen: '无法打开 {path}：{reason}。{advice}',
        adviceUdevRule: '软件包的 udev 规则（70-joycon2-mapper-uinput.rules）让当前座席的用户可以访问；请安装软件包，或在安装后重新登录。',
        adviceModule: '没有加载 uinput 模块（modprobe uinput）。'
      },
      profiles: {
        heading: '方案',
        manage: '管理方案…',
        kicker: '方案',
        title: '管理方案',
        live: '正在使用：方案 {profile}，层 {layer}',
        noLayer: '无',
        switched: '已切换到方案 {name}',
        switchFailed: '无法切换方案：{detail}',
        unsavedBeforeSwitch: '有未保存的修改。切换到方案 {name} 之前要保存吗？',
        saveAndSwitch: '保存后切换',
        discardAndSwitch: '放弃修改并切换',
        cancelSwitch: '取消',
        serverSwitched: '程序已切换到方案 {name}，而这里编辑的是方案 {draft}。保存会让 {draft} 重新生效。',
        focusUnavailable: '本会话中窗口规则无法切换方案（{reason}），请在这里或用手柄动作切换方案。',
        focusNoReason: '原因未知',
        focusLimited: '窗口规则会切换方案，但有限制：{reason}。',
        autoSwitch: '按当前窗口自动切换方案',
        rulesHint: '规则中填写的每一项都要与当前窗口相符；从上到下第一个相符的方案生效。',
        fallback: '没有规则相符时',
        fallbackNone: '保持当前方案',
        activeChip: '当前方案',
        name: '名称',
        nameOf: '方案 {name} 的名称',
        duplicate: '复制',
        duplicateOf: '复制方案 {name}',
        copyName: '{name} 副本',
        delete: '删除',
        deleteOf: '删除方案 {name}',
        rules: '窗口规则',
        noRules: '没有规则',
        addRule: '添加规则',
        addRuleOf: '为方案 {name} 添加规则',
        removeRule: '删除规则',
        removeRuleOf: '删除规则（方案 {name} 第 {n} 条）',
        rule: {
          windowClass: '窗口类',
          title: '标题包含',
          executable: '程序',
          windowClassOf: '方案 {name} 第 {n} 条规则的窗口类',
          titleOf: '方案 {name} 第 {n} 条规则的标题',
          executableOf: '方案 {name} 第 {n} 条规则的程序',
          windowClassPlaceholder: '例如 firefox',
          titlePlaceholder: '标题中的文字',
          executablePlaceholder: '例如 krita.exe'
        },
        newName: '新方案的名称',
        newPlaceholder: '例如 绘图',
        newDefault: '方案',
        addHint: '新方案使用默认映射。',
        add: '添加方案',
        nameInvalid: '方案名称需要 1 到 64 个字符',
        nameTaken: '已有名为 {name} 的方案'
      }
    },

    en: {
      meta: { title: 'Joy-Con 2 Web GUI' },
      app: { tagline: 'Turn a pair of Joy-Con 2 into keyboard and mouse' },
      language: { label: 'Language' },
      toolbar: {
        serverSettings: 'Server Settings',
        saveApply: 'Save & Apply',
        export: 'Export',
        import: 'Import',
        unsavedChanges: 'Unsaved changes'
      },
      prompt: {
        holdSyncToConnect: 'Hold the Sync button (small side button) to connect',
        redirectingToNewPort: 'Port updated. Redirecting to {port}',
        portNotMoved: 'The server did not move to port {port}; this page stays where it is'
      },
      vexil: {
        associate: 'Associate controller',
        associateHint: 'Hold the Sync button, then pick the Joy-Con 2 in the system dialog',
        pairedValid: 'Saved. Hold Sync (small side button) to connect',
        connectGuide: 'Hold the Sync button on each Joy-Con 2 to connect it',
        connectPairStarting: 'Starting connection and pairing…',
        connectPairHint: 'Once connected, the controller is paired to this device; any button brings it back later',
        connectPairStartFailed: 'Failed to start connection and pairing. Check the Tarnwick mapper service and try again.'
      },
      device: {
        left: 'Joy-Con (L)',
        right: 'Joy-Con (R)',
        notConnected: 'Not connected'
      },
      batteryPill: {
        unavailable: 'Battery —',
        noVoltage: 'Battery: no mV',
        charging: 'Charging'
      },
      button: {
        connect: 'Connect',
        startConnect: 'Start Connecting',
        startConnectPair: 'Connect & Pair',
        disconnect: 'Disconnect',
        pair: 'Pair'
      },
      pairing: {
        autoConnect: 'Auto-connect paired controllers',
        notPaired: 'Not paired',
        pairedValid: 'Paired to this PC (press any button to reconnect)',
        pairedInvalid: 'Paired, but this PC\'s Bluetooth address changed — re-pair needed',
        pairing: 'Pairing…',
        pairSuccess: 'Paired successfully',
        pairFailed: 'Pairing failed: {detail}'
      },
      notice: {
        duplicateSameSide: 'A second {side} Joy-Con was detected and ignored (only one per side)',
        apkUpdateRequired: 'Please update the Tarnwick app to the latest version and try again',
        associateFailed: 'Controller pairing failed. Please try again.',
        portSwitchFailed: 'Could not move to port {port} ({reason}); the server stays on this port'
      },
      section: {
        interactiveMapping: 'Interactive Mapping',
        interactiveMappingHint: 'Click a button, stick or mouse area on the controllers to edit its mapping',
        realtimeStatus: 'Live Status',
        packetLab: 'Packet Lab',
        packetLabHint: 'Raw input reports as hex, values and bits'
      },
      packetLab: {
        noData: 'No data (disconnected or no valid packet yet)',
        bytesLabel: '{n} bytes',
        sectionHex: 'Hex',
        sectionValues: 'Values (little-endian)',
        sectionBits: 'Bits',
        diffHint: 'Bytes, values and bits that differ from the previous report turn red and fade over 10 seconds.',
        pinHint: 'Click a cell to pin it in green; click an offset to pin the whole row.'
      },
      side: {
        left: 'Left',
        right: 'Right',
        mouse: 'Mouse'
      },
      editor: {
        kicker: 'Editor',
        selectPromptTitle: 'Select a control',
        selectPromptBody: 'Click a button, stick or mouse area on the controllers to edit its mapping here.',
        close: 'Close',
        closeDialog: 'Close editor',
        listenKey: 'Press a Key',
        listenKeyStop: 'Stop Listening',
        listenKeyHint: 'Press a key (Esc to cancel). Some browser shortcuts may be intercepted; try “Capture from OS” instead.',
        listenKeyUnknownCode: 'Unrecognized key: {code}. Type manually or use “Capture from OS”.',
        captureKeyNative: 'Capture from OS',
        captureKeyWaiting: 'Waiting for a key… Press Esc to cancel (about 45s)',
        captureKeyCancelled: 'Cancelled',
        captureKeyAborted: 'Request timed out or was aborted',
        captureKeyFailed: 'Capture failed: {detail}',
        captureError: {
          timeout: 'Timed out',
          hook_failed: 'Keyboard hook could not be installed',
          unsupported_key: 'This key is not supported yet'
        }
      },
      buttonEditor: {
        mappingId: 'Mapping ID: {runtimeId}',
        mappingAction: 'Action',
        kickerLeft: 'Left Joy-Con button',
        kickerRight: 'Right Joy-Con button'
      },
      stickEditor: {
        rangeHint: 'Stick range: left <code>-32767</code> / center <code>0</code> / right <code>32767</code>, up <code>-32767</code> / center <code>0</code> / down <code>32767</code>.',
        deadzone: 'Deadzone',
        hysteresis: 'Hysteresis',
        diagonalUnlockRadius: 'Diagonal unlock radius',
        fourWayHysteresisDegrees: '4-way angular hysteresis (degrees)',
        eightWayHysteresisDegrees: '8-way angular hysteresis (degrees)',
        radialHysteresisTag: 'Radial hysteresis',
        angularHysteresisTag: 'Angular hysteresis',
        diagonalUnlockTag: 'Diagonal unlock',
        stickPress: 'Stick press ({id})',
        kickerLeft: 'Left stick',
        kickerRight: 'Right stick'
      },
      mouseEditor: {
        opticalTagLeft: 'Left optical sensor',
        opticalTagRight: 'Right optical sensor',
        enableMapping: 'Enable mouse mapping',
        baseSensitivity: 'Base sensitivity',
        acceleration: 'Acceleration',
        exponent: 'Curve exponent',
        maxGain: 'Max gain',
        distanceThreshold: 'Distance threshold',
        opticalTiltScroll: 'Scroll while tilted',
        opticalTiltBlock: 'Block motion while tilted',
        accelFlatMin: 'Lying-flat threshold',
        tiltScrollSensitivity: 'Tilt scroll sensitivity',
        kickerLeft: 'Left Joy-Con mouse',
        kickerRight: 'Right Joy-Con mouse'
      },
      gyroEditor: {
        title: 'Gyro mouse',
        tag: 'Aim by turning the controller',
        enable: 'Enable gyro mouse',
        activation: 'Switched on',
        activationAlways: 'Always',
        activationHold: 'While a button is held',
        activationToggle: 'A button switches it',
        activationHoldHint: 'Map a button to “Gyro (hold)”.',
        activationToggleHint: 'Map a button to “Gyro (toggle)”.',
        space: 'Space',
        spacePlayer: 'Player: any grip',
        spaceLocal: 'Local: the controller’s axes',
        spacePlayerHint: 'Turning left and right moves the pointer sideways however the controller is held; gravity tells which way is up.',
        spaceLocalHint: 'The gyroscope axes chosen below move the pointer; they turn with the controller.',
        horizontalAxis: 'Horizontal axis',
        verticalAxis: 'Vertical axis',
        axisX: 'X axis',
        axisY: 'Y axis',
        axisZ: 'Z axis',
        invertHorizontal: 'Invert horizontal',
        invertVertical: 'Invert vertical',
        sensitivity: 'Sensitivity',
        curveHeading: 'Acceleration curve',
        minSpeed: 'Low speed',
        minSensitivity: 'Sensitivity at low speed',
        maxSpeed: 'High speed',
        maxSensitivity: 'Sensitivity at high speed',
        curveOn: 'On: between the two speeds the sensitivity rises from the low to the high value.',
        curveOff: 'Off: the sensitivity above applies at every speed. It turns on when the high speed is above the low speed and both sensitivities are above 0.',
        realWorldCalibration: 'Real-world calibration',
        realWorldHint: 'The game’s mouse counts per in-game degree; 0 is off. When set, the sensitivities are in-game degrees per degree of turn (1 is one-to-one).',
        steadinessHeading: 'Steadiness',
        steadinessHint: 'Below the tightening speed, small turns are scaled down smoothly; below the smoothing speed, turns are averaged over the smoothing window. 0 is off.',
        tightening: 'Tightening speed',
        smoothing: 'Smoothing speed',
        smoothingWindowMs: 'Smoothing window',
        unitPixels: 'px per °',
        unitGameDegrees: 'in-game ° per °',
        unitDps: '°/s',
        unitMs: 'ms',
        unitCounts: 'counts per °',
        liveHeading: 'Live',
        rate: 'Gyroscope',
        rateValue: 'x {x} · y {y} · z {z} °/s',
        state: 'State',
        atRest: 'At rest',
        moving: 'Moving',
        active: 'Moving the pointer',
        inactive: 'Not moving the pointer',
        calibrationHeading: 'Calibration',
        biasMeasured: 'Drift measured',
        biasNotMeasured: 'Drift not measured',
        scaleMeasured: 'Scale {scale} counts per °/s, measured',
        scaleDefault: 'Scale {scale} counts per °/s, default',
        still: 'Lay it still',
        stillHint: 'Measures the drift: lay the controller on a table and leave it for about 3 seconds.',
        turn: 'Full turn',
        turnHint: 'Measures the scale: turn the controller exactly one full turn (flat on a table is easiest), then press Finish.',
        finish: 'Finish',
        cancel: 'Cancel',
        progress: 'Calibration progress',
        stillRunning: 'Keep it still…',
        turnRunning: 'Turned {degrees}° of 360°',
        done: 'Calibration done. {message}',
        failed: 'Calibration failed: {message}',
        notConnected: 'Connect this controller to calibrate it.',
        unavailable: 'The program reports no gyroscope data.',
        refused: 'Cannot calibrate: {detail}',
        notSaved: 'Calibrated, but not saved: {detail}'
      },
      serverEditor: {
        localTag: 'Local only, 127.0.0.1',
        webPort: 'Web port',
        kicker: 'Server',
        title: 'Server Settings'
      },
      notifications: {
        heading: 'Notifications',
        profile: 'Profile switches',
        connection: 'Connections',
        battery: 'Low battery',
        pairing: 'Pairing',
        batteryLowPercent: 'Low battery threshold (%)',
        unavailable: 'Notifications cannot reach the desktop: {reason}.',
        noReason: 'reason unknown',
        noSessionBus: 'There is no session bus, so no notification can be shown',
        noServer: 'No notification server answers on the session bus ({detail})',
        windows: 'This build shows no notifications on Windows',
        unsupported: 'This build shows no notifications'
      },
      directions: {
        up: 'Up',
        left: 'Left',
        down: 'Down',
        right: 'Right'
      },
      actions: {
        none: 'None',
        mouseLeft: 'Mouse Left',
        mouseRight: 'Mouse Right',
        mouseMiddle: 'Mouse Middle',
        mouseWheelUp: 'Mouse Wheel Up',
        mouseWheelDown: 'Mouse Wheel Down',
        keySpace: 'Key Space',
        keyEnter: 'Key Enter',
        keyEscape: 'Key Escape',
        keyTab: 'Key Tab',
        keyCtrl: 'Key Ctrl',
        keyShift: 'Key Shift',
        keyAlt: 'Key Alt',
        keyUp: 'Key Up',
        keyDown: 'Key Down',
        keyLeft: 'Key Left',
        keyRight: 'Key Right',
        keyW: 'Key W',
        keyA: 'Key A',
        keyS: 'Key S',
        keyD: 'Key D',
        keyQ: 'Key Q',
        keyE: 'Key E',
        keyR: 'Key R',
        keyF: 'Key F',
        key1: 'Key 1',
        key2: 'Key 2',
        key3: 'Key 3',
        key4: 'Key 4',
        key5: 'Key 5',
        gyroHold: 'Gyro (hold)',
        gyroToggle: 'Gyro (toggle)',
        keyCustom: 'Custom Key...'
      },
      hotspots: {
        leftZl: 'ZL Button',
        leftL: 'L Button',
        leftMinus: 'Minus Button',
        leftStick: 'Left Stick',
        leftUp: 'Up Button',
        leftLeft: 'Left Button',
        leftRight: 'Right Button',
        leftDown: 'Down Button',
        leftCapture: 'Capture Button',
        leftMouse: 'Left Mouse',
        leftSl: 'SL Button (Left)',
        leftSr: 'SR Button (Left)',
        rightZr: 'ZR Button',
        rightR: 'R Button',
        rightMouse: 'Mouse Settings',
        rightPlus: 'Plus Button',
        rightX: 'X Button',
        rightY: 'Y Button',
        rightA: 'A Button',
        rightB: 'B Button',
        rightStick: 'Right Stick',
        rightHome: 'Home Button',
        rightC: 'C Button',
        rightSl: 'SL Button (Right)',
        rightSr: 'SR Button (Right)'
      },
      hotspotBadge: {
        mouseLeft: 'LMB',
        mouseRight: 'RMB',
        mouseMiddle: 'MMB',
        wheelUp: 'Wheel↑',
        wheelDown: 'Wheel↓',
        space: 'Space',
        enter: 'Enter',
        mouseOn: 'On',
        mouseOff: 'Off',
        gyroHold: 'Gyro',
        gyroToggle: 'Gyro⇄',
        macro: 'Macro'
      },
      stats: {
        controller: {
          status: 'status',
          device: 'device',
          packets: 'packets',
          rateHz: 'rate_hz',
          avgIntervalMs: 'avg_interval_ms',
          buttonBits: 'button_bits',
          opticalDistance: 'optical_distance',
          optical: 'optical',
          leftStick: 'left_stick',
          rightStick: 'right_stick',
          battery: 'Battery',
          batteryEstimate: 'estimate',
          batteryCurrent: 'current',
          temperature: 'Temperature',
          temperatureRaw: 'raw',
          temperatureLeftNote: 'Left controller: temperature-related raw value at 0x2c (larger is hotter)',
          temperatureSecondary: 'Secondary temperature',
          temperatureSecondaryLeftNote: 'Left controller: secondary thermal or status value at 0x2e',
          magnetometer: 'Magnetometer (raw s16 LE @0x19)',
          accelerometer: 'Accelerometer (raw s16 LE @0x30)',
          gyroscope: 'Gyroscope (raw s16 LE @0x36)',
          charger: 'Charger',
          chargerConnected: 'cable connected',
          chargerDisconnected: 'unplugged',
          chargerBits: 'bits67',
          error: 'error'
        },
        mouse: {
          movedPackets: 'moved_packets',
          injectedMoves: 'injected_moves',
          gatedPackets: 'gated_packets',
          avgDispatchUs: 'avg_dispatch_us',
          maxDispatchUs: 'max_dispatch_us',
          distanceLast: 'distance_last',
          distanceMin: 'distance_min',
          distanceMax: 'distance_max'
        }
      },
      statusValue: {
        connected: 'connected',
        disconnected: 'disconnected',
        connecting: 'connecting',
        error: 'error'
      },
      output: {
        noneWarning: 'No keyboard and mouse output is available: controller input does not reach other applications ({detail})',
        chosenNone: 'chosen with --output none',
        noDisplay: 'no X display: DISPLAY is not set',
        cannotOpenDisplay: 'cannot open X display {display}',
        cannotOpenDevice: 'cannot open {path}: {reason}',
        detailSeparator: '; '
      },
      toast: {
        saved: 'Saved and applied',
        replaceFailed: 'The server refused the configuration: {detail}',
        saveFailed: 'Applied, but not saved: {detail}',
        importUnreadable: 'This file is not a configuration (a JSON object is expected); nothing was changed',
        noAnswer: 'The server did not answer'
      },
      connection: {
        unreachable: 'The server is not answering. Retrying… The values below are the last ones received.',
        statusUnreachable: 'no answer',
        statsStale: 'last received, not live'
      },
      systemError: {
        addressInUse: 'Address already in use',
        permissionDenied: 'Permission denied',
        noSuchFile: 'No such file or directory'
      },
      bluetooth: {
        noneWarning: 'No Bluetooth backend is usable ({reason}), so no controller can connect. Start the program with --simulate to try it with virtual controllers.'
      },
      configFile: {
        keptAside: 'The configuration file {path} could not be read ({reason}). Its content was kept as {keptAs}, and the program started on the default settings.',
        leftAlone: 'The configuration file {path} could not be read ({reason}) and is left as it is: changes cannot be saved until it is fixed or removed.',
        partsDropped: 'Parts of the configuration file could not be used and were left out: {parts}. The file as it was is kept as {keptAs}; everything else is in force.',
        partsDroppedLeftAlone: 'Parts of the configuration file could not be used and were left out: {parts}. The file is left as it is and everything else is in force: changes cannot be saved until it is fixed or removed.',
        unsafePort: 'Web browsers refuse to open pages on port {port}: choose another port.'
      },
      binding: {
        kindGroup: 'Kind of {slot}',
        kindId: 'Action',
        kindCombo: 'Combination',
        kindMacro: 'Macro',
        kindLayer: 'Layer',
        kindProfile: 'Profile',
        tapAction: 'Tap action',
        holdAction: 'Hold action',
        doubleTapAction: 'Double-tap action',
        holdEnable: 'Another action when held',
        holdMs: 'Hold after (ms)',
        doubleTapEnable: 'Another action on a double tap',
        doubleTapMs: 'Double-tap window (ms)',
        turbo: 'Turbo',
        turboRate: 'Turbo presses per second',
        perSecond: 'per second',
        toggle: 'Toggle (one press holds it down, the next releases it)',
        addKey: 'Add key',
        comboKey: 'Key {n}',
        addStep: 'Add step',
        stepName: 'Step {n}',
        stepKey: 'Key of {item}',
        stepText: 'Text of {item}',
        stepMoveX: 'Horizontal move of {item}',
        stepMoveY: 'Vertical move of {item}',
        step: {
          tap: 'Tap',
          press: 'Press',
          release: 'Release',
          text: 'Type text',
          waitMs: 'Wait (ms)',
          wheel: 'Wheel (notches)',
          move: 'Move pointer',
          waitMsValue: 'Milliseconds to wait in {item}',
          wheelValue: 'Wheel notches of {item}'
        },
        noLayers: 'This profile has no layers yet: add one under “Layers…” first.',
        layerName: 'Layer',
        layerMode: 'Layer mode',
        layerHold: 'While held',
        layerToggle: 'Toggle on and off',
        profileTarget: 'Switch to',
        profileNext: 'Next profile',
        profilePrevious: 'Previous profile',
        macroSpoken: 'Macro of {n} steps',
        layerHoldSpoken: 'Layer {name} while held',
        layerToggleSpoken: 'Toggle layer {name}',
        profileSpoken: 'Switch to profile {name}',
        stickDirection: 'stick {direction}'
      },
      list: {
        moveUp: 'Move {item} up',
        moveDown: 'Move {item} down',
        remove: 'Remove {item}'
      },
      layers: {
        heading: 'Layer',
        base: 'Base',
        manage: 'Layers…',
        kicker: 'Layers',
        title: 'Manage layers',
        hint: 'A layer, while a button has it on, replaces the base mapping for the controls it sets; the others keep the base mapping.',
        none: 'No layers yet',
        nameOf: 'Name of layer {layer}',
        delete: 'Delete',
        deleteNamed: 'Delete layer {layer}',
        newName: 'Name of the new layer',
        newPlaceholder: 'e.g. Fn',
        add: 'Add layer',
        nameInvalid: 'A layer name has 1 to 64 characters',
        nameTaken: 'There is already a layer named {name}',
        tooMany: 'At most {max} layers',
        mapHere: 'Set this control on layer {layer}',
        fallsThrough: 'Falls through to the base: {action}',
        fromBaseSpoken: '{action} (from the base)',
        editingChip: 'Editing layer: {layer}'
      },
      chords: {
        open: 'Chords…',
        kicker: 'Chords',
        title: 'Chords',
        hint: 'When both controls are pressed within the window, the chord’s action happens instead of their own.',
        item: 'Chord {n}',
        first: 'First control of {item}',
        second: 'Second control of {item}',
        windowMs: 'Window (ms)',
        action: 'Action of {item}',
        add: 'Add chord'
      },
      focus: {
        noDisplay: 'there is no X display: DISPLAY is not set',
        wayland: 'this Wayland session does not tell which window has the focus',
        cannotOpen: 'X display {display} cannot be opened',
        lost: 'the connection to X display {display} was lost',
        noWake: 'no wake-up descriptor for the focus watcher',
        unsupported: 'this build cannot tell which window has the focus',
        compositorGone: 'the Wayland compositor ({name}) cannot be reached',
        compositorSilent: 'the Wayland compositor ({name}) does not answer',
        noToplevels: 'this Wayland compositor does not tell which window has the focus (it offers no wlr foreign-toplevel manager)',
        compositorLost: 'the connection to the Wayland compositor ({name}) was lost',
        compositorFinished: 'the Wayland compositor stopped listing its windows',
        kwinWaiting: 'waiting for KWin on the session bus to tell which window has the focus',
        noSessionBus: 'there is no session bus, so {name} cannot tell which window has the focus',
        sessionBusLost: 'the connection to the session bus was lost',
        gnomeWaiting: 'waiting for GNOME Shell on the session bus to tell which window has the focus',
        gnomeDisabled: 'the GNOME Shell extension “Joy-Con 2 Mapper focus” is not enabled: enable it in Extensions (gnome-extensions enable {uuid})',
        gnomeNotLoaded: 'GNOME Shell {version} has not loaded the extension “Joy-Con 2 Mapper focus” ({uuid}): on Wayland, log out and in once after installing the program, then enable it in Extensions',
        gnomeFailed: 'GNOME Shell {version} could not run the extension “Joy-Con 2 Mapper focus” ({uuid}): Extensions shows why',
        onlyX11: 'this Wayland session shows only the windows of X11 programs (XWayland): while a Wayland program has the focus, the last X11 window counts',
        noneActive: 'the compositor lists its windows but has not marked any of them as focused: profiles follow no window until it does'
      },
      gamepad: {
        title: 'Output of profile {name}',
        output: 'The controllers send',
        keyboardMouse: 'Keyboard and mouse',
        keyboardMouseHint: 'Keys, mouse buttons and pointer motion, as mapped on this page.',
        gamepadOnly: 'Gamepad',
        gamepadOnlyHint: 'A virtual game controller for games; the buttons, sticks, optical sensor and gyro send no keys and move no pointer.',
        both: 'Both',
        bothHint: 'The gamepad, and the keys and mouse as mapped, at the same time.',
        layout: 'Gamepad layout',
        pair: 'One gamepad from the pair',
        pairHint: 'Both controllers together are one gamepad with two sticks.',
        sideways: 'Each controller sideways',
        sidewaysHint: 'Each controller, held sideways with SL and SR on top, is a gamepad of its own: one for each player.',
        faceButtons: 'Face buttons (A, B, X, Y)',
        position: 'By position (as games see it through SDL)',
        positionHint: 'Whatever the labels, games see the bottom button as A, the right one as B, the left one as X and the top one as Y (the bottom one is printed B on these controllers).',
        label: 'By the printed labels',
        labelHint: 'The button printed A is South, B East, X North and Y West.',
        unavailable: 'No gamepad can be made now: {reason}',
        error: 'The gamepad of this profile could not be made: {error}',
        fallback: 'Keyboard and mouse are sent instead until a gamepad can be made.',
        cannotOpen: 'cannot open {path}: {reason}. {advice}',
        adviceUdevRule: 'The package\'s udev rule (70-joycon2-mapper-uinput.rules) gives the user at the seat access; install the package, or log in again after installing it.',
        adviceModule: 'The uinput module is not loaded (modprobe uinput).'
      },
      profiles: {
        heading: 'Profile',
        manage: 'Profiles…',
        kicker: 'Profiles',
        title: 'Manage profiles',
        live: 'In use: profile {profile}, layer {layer}',
        noLayer: 'none',
        switched: 'Switched to profile {name}',
        switchFailed: 'Could not switch the profile: {detail}',
        unsavedBeforeSwitch: 'There are unsaved edits. Save them before switching to profile {name}?',
        saveAndSwitch: 'Save and switch',
        discardAndSwitch: 'Discard edits and switch',
        cancelSwitch: 'Cancel',
        serverSwitched: 'The program switched to profile {name}, while this page edits profile {draft}. Saving makes {draft} active again.',
        focusUnavailable: 'Window rules cannot switch profiles in this session ({reason}); switch profiles here or with a controller action.',
        focusNoReason: 'no reason given',
        focusLimited: 'Window rules switch profiles, with a limit: {reason}.',
        autoSwitch: 'Switch profiles by the focused window',
        rulesHint: 'Every field a rule fills in must match the focused window; the first profile with a matching rule becomes active.',
        fallback: 'When no rule matches',
        fallbackNone: 'Keep the active profile',
        activeChip: 'Active',
        name: 'Name',
        nameOf: 'Name of profile {name}',
        duplicate: 'Duplicate',
        duplicateOf: 'Duplicate profile {name}',
        copyName: '{name} copy',
        delete: 'Delete',
        deleteOf: 'Delete profile {name}',
        rules: 'Window rules',
        noRules: 'No rules',
        addRule: 'Add rule',
        addRuleOf: 'Add rule to profile {name}',
        removeRule: 'Remove rule',
        removeRuleOf: 'Remove rule {n} of profile {name}',
        rule: {
          windowClass: 'Window class',
          title: 'Title contains',
          executable: 'Program',
          windowClassOf: 'Window class of rule {n} of profile {name}',
          titleOf: 'Title of rule {n} of profile {name}',
          executableOf: 'Program of rule {n} of profile {name}',
          windowClassPlaceholder: 'e.g. firefox',
          titlePlaceholder: 'text in the title',
          executablePlaceholder: 'e.g. krita.exe'
        },
        newName: 'Name of the new profile',
        newPlaceholder: 'e.g. Drawing',
        newDefault: 'Profile',
        addHint: 'A new profile starts with the default mapping.',
        add: 'Add profile',
        nameInvalid: 'A profile name has 1 to 64 characters',
        nameTaken: 'There is already a profile named {name}'
      }
    }
  };

  function normalizeLanguage(language) {
    var text = String(language == null ? '' : language).toLowerCase();
    return text.indexOf('zh') === 0 ? 'zh-CN' : 'en';
  }

  // Storage can throw (disabled cookies, sandboxed frames); the choice then lasts for this page only.
  function readStoredLanguage() {
    try {
      return typeof localStorage !== 'undefined' ? localStorage.getItem(STORAGE_KEY) : null;
    } catch (e) {
      return null;
    }
  }

  function storeLanguage(language) {
    try {
      if (typeof localStorage !== 'undefined') localStorage.setItem(STORAGE_KEY, language);
    } catch (e) { /* see readStoredLanguage */ }
  }

  function queryLanguage() {
    try {
      if (typeof location === 'undefined' || !location.search) return null;
      return new URLSearchParams(location.search).get('lang');
    } catch (e) {
      return null;
    }
  }

  function browserLanguage() {
    if (typeof navigator === 'undefined' || !navigator) return null;
    return navigator.language || (navigator.languages && navigator.languages[0]) || null;
  }

  function chooseInitialLanguage() {
    var candidates = [queryLanguage(), readStoredLanguage(), browserLanguage()];
    for (var i = 0; i < candidates.length; i++) {
      if (candidates[i]) return normalizeLanguage(candidates[i]);
    }
    return 'zh-CN';
  }

  function lookup(language, key) {
    var node = TRANSLATIONS[language];
    var parts = String(key).split('.');
    for (var i = 0; i < parts.length; i++) {
      if (node === null || typeof node !== 'object' || !Object.prototype.hasOwnProperty.call(node, parts[i])) {
        return undefined;
      }
      node = node[parts[i]];
    }
    return node;
  }

  function interpolate(text, params) {
    if (text.indexOf('{') < 0) return text;
    return text.replace(/\{(\w+)\}/g, function (match, name) {
      var value = params != null ? params[name] : undefined;
      return value == null ? '' : String(value);
    });
  }

  var currentLanguage = chooseInitialLanguage();
  var listeners = [];

  function t(key, params, fallback) {
    var text = lookup(currentLanguage, key);
    if (typeof text !== 'string') text = lookup('en', key);
    if (typeof text !== 'string') return fallback === undefined ? key : fallback;
    return interpolate(text, params);
  }

  function setLanguage(language) {
    var next = normalizeLanguage(language);
    if (next === currentLanguage) return currentLanguage;
    currentLanguage = next;
    storeLanguage(next);
    // A copy, so that a listener may unsubscribe itself; one failing listener must not silence the rest.
    listeners.slice().forEach(function (listener) {
      try {
        listener(next);
      } catch (e) {
        if (typeof console !== 'undefined') console.error(e);
      }
    });
    return currentLanguage;
  }

  function subscribe(listener) {
    if (typeof listener !== 'function') return function () {};
    listeners.push(listener);
    return function unsubscribe() {
      var index = listeners.indexOf(listener);
      if (index >= 0) listeners.splice(index, 1);
    };
  }

  function getLanguage() {
    return currentLanguage;
  }

  function getSupportedLanguages() {
    return SUPPORTED_LANGUAGES.slice();
  }

  var api = {
    t: t,
    setLanguage: setLanguage,
    subscribe: subscribe,
    getLanguage: getLanguage,
    getSupportedLanguages: getSupportedLanguages
  };

  if (typeof tEnv !== 'undefined' && tEnv) {
    tEnv.tarnwickI18n = api;
  } else if (typeof window !== 'undefined') {
    window.I18n = api;
  }
})();
