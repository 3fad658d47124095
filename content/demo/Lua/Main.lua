-- Demo game entry point: the host runs this file, then calls Main().

---------------------------------------------------------------------------------
-- Network: the demo messages, the connection to the demo game server, the login.
-- The server is tools/demoserver; its address comes from the settings
-- (socketAddress, socketPort).
local GAME_SERVER = "game"
local MSG = { LOGIN = 1001, LOGIN_REPLY = 1002, ECHO = 1003, SERVER_PUSH = 1005, PUSH_REQUEST = 1006 }
local loggedIn = false

local function RegisterMessages()
  local P = GameHost.PacketHelper
  P.PktAddInterface(MSG.LOGIN, "void login(string account, uint32 zone)")
  P.PktAddInterface(MSG.LOGIN_REPLY, "void login_reply(int32 result, uint32 playerId, string welcome)")
  P.PktAddInterface(MSG.ECHO, "void echo(string2 text)")
  P.PktAddInterface(MSG.SERVER_PUSH, "void server_push(uint32 seq, string text)")
  P.PktAddInterface(MSG.PUSH_REQUEST, "void push_request(uint32 count, uint16 size)")
end

NetworkMgr = {}

function NetworkMgr.EID_NETWORK_EVENT(serverName, kind, reason)
  if kind == "open" then
    print("demo: connected to the game server at " .. Network.GetServerAddress(serverName))
    Network.Send(serverName, LuaPacket.BuildPacket(MSG.LOGIN, { account = "demo-player", zone = 1 }))
  elseif not loggedIn then
    print("demo: no game server (" .. kind .. " " .. tostring(reason) .. ")")
    QuitAfterLevel()
  end
end

function NetworkMgr.EID_NETWORK_MESSAGE(bytes)
  local msg = LuaPacket.ParsePacket(bytes)
  if msg.MsgId == MSG.LOGIN_REPLY then
    print(string.format("demo: %s result=%d playerId=%d: %s", msg.MsgStr, msg.result, msg.playerId, msg.welcome))
  elseif msg.MsgId == MSG.SERVER_PUSH then
    print(string.format("demo: %s #%d: %s", msg.MsgStr, msg.seq, msg.text))
    loggedIn = true
    Network.Disconnect(GAME_SERVER)
    QuitAfterPush()
  end
end

local function ConnectToGameServer()
  RegisterMessages()
  Network.Connect(GameHost.AppConst.SocketAddress, GameHost.AppConst.SocketPort, GAME_SERVER)
end
---------------------------------------------------------------------------------
-- The level: a character (PlayerMoveCtrl with its controller, agent and animator) on a
-- ground with a gate trigger, and the game screen with the joystick (UI package "Game").
-- The arrow keys or WASD set the "Vertical"/"Horizontal" axes (an events file sets them);
-- "space" jumps; the joystick's moves reach the character as the messenger events
-- "E_JoystickMove" and "E_JoystickEnd". Without a game server the demo plays on for
-- LEVEL_SECONDS, then ends; with one it ends at the server's first push, or
-- afterPushSeconds later (the level's play settings, below).
local LEVEL_BUNDLE = "demo/level"
local LEVEL_SECONDS = 8
local REPORT_EVERY = 30  -- frames between the character's position lines
-- The scripted walk (walkPath = 1): joystick angles (90 down; 0 itself means no input, so
-- -1 stands for right), each held for WALK_LEG_SECONDS, round and round: a square of 8
-- units from the start, +z through the gate, -x, -z, +x.
local WALK_PATH = { -90, 180, 90, -1 }
local WALK_LEG_SECONDS = 2
local level = { hero = nil, animator = nil, ctrl = nil, quitAt = nil, pushedAt = nil, readyAt = nil }
-- The level's play settings: the text asset "play" of the level bundle, lines "key = number".
local play = nil
local PLAY_DEFAULTS = { afterPushSeconds = 0, walkPath = 0 }
local PLAY_WAIT_SECONDS = 1
GameLogic = GameLogic or {}

local function ReadPlaySettings(asset)
  local settings = {}
  for k, v in pairs(PLAY_DEFAULTS) do settings[k] = v end
  local text = asset and asset.text or ""
  for key, value in text:gmatch("([%a_]+)%s*=%s*(-?[%d%.]+)") do
    if PLAY_DEFAULTS[key] ~= nil then settings[key] = tonumber(value) or settings[key] end
  end
  return settings
end

function QuitAfterLevel()
  level.quitAt = EngineApi.Time.time + LEVEL_SECONDS
end

function QuitAfterPush()
  level.pushedAt = EngineApi.Time.time
end

local Messenger = EngineApi.Events.EventMessenger

function GameLogic.OnTriggerEnter(trigger, other)
  print("demo: " .. other.name .. " entered " .. trigger.name)
end

function GameLogic.OnTriggerExit(trigger, other)
  print("demo: " .. other.name .. " left " .. trigger.name)
end

function GameLogic.OnJoystickMove(angle)
  Messenger.Broadcast("E_JoystickMove", angle)
end

function GameLogic.OnJoystickEnd()
  Messenger.Broadcast("E_JoystickEnd")
end

local function ShowGameScreen(hero)
  GameHost.UIPackageHelper.AddPackage("Game")
  local view = UIKit.UIPackage.HasPackage("Game") and UIKit.UIPackage.CreateObject("Game", "GameUI")
  if not view then return print("demo: no game screen (UI package Game)") end
  UIKit.UIRoot.AddChild(view)
  hero:AddComponent(JoyStick):Init(view)
end

-- The scripted walk steers as a finger held on the joystick does: a move every frame, so
-- the hero turns to each new leg at its turn speed.
local function WalkPath()
  local leg = math.floor((EngineApi.Time.time - level.readyAt) / WALK_LEG_SECONDS) % #WALK_PATH + 1
  Messenger.Broadcast("E_JoystickMove", WALK_PATH[leg])
end

local function StartLevel()
  local resources = GameHost.ResourceManager.Instance
  resources:LoadRes(LEVEL_BUNDLE, "hero", function(controller)
    resources:LoadRes(LEVEL_BUNDLE, "level", function(root)
      local hero = EngineApi.GameObject.Find("hero")
      ShowGameScreen(hero)
      hero:AddComponent(EngineApi.AI.NavMeshAgent).speed = 4
      local animator = EngineApi.GameObject.Find("model"):AddComponent(EngineApi.Animator)
      animator.runtimeAnimatorController = controller
      level.hero, level.animator = hero, animator
      level.ctrl = hero:GetComponent(PlayerMoveCtrl)
      level.readyAt = EngineApi.Time.time
      print("demo: the level is ready")
    end)
  end)
  resources:LoadRes(LEVEL_BUNDLE, "play", function(asset) play = ReadPlaySettings(asset) end)
end

function Update()
  -- The play settings come with the level bundle; content without it (no bundles, as in
  -- a plain source folder) ends PLAY_WAIT_SECONDS after the push.
  if level.pushedAt and not level.quitAt then
    if play then
      level.quitAt = level.pushedAt + play.afterPushSeconds
    elseif EngineApi.Time.time >= level.pushedAt + PLAY_WAIT_SECONDS then
      level.quitAt = EngineApi.Time.time
    end
  end
  if level.quitAt and EngineApi.Time.time >= level.quitAt then return GameHost.Util.QuitGame() end
  if not level.hero then return end
  if play and play.walkPath ~= 0 then WalkPath() end
  if EngineApi.Input.GetKeyDown("space") then
    level.animator:Play("Jump")
    print("demo: hero jumps")
  end
  local frame = EngineApi.Time.frameCount
  if frame % REPORT_EVERY == 0 then
    local p = level.hero.transform.position
    print(string.format("demo: frame %d hero at %.3f %.3f %.3f %s", frame, p.x, p.y, p.z,
                        level.animator:GetCurrentAnimatorStateInfo(0).shortName))
  end
end
---------------------------------------------------------------------------------
-- Publisher SDK: the player logs in through the SDK first; only a successful login
-- goes on to the game server. The payload carries the login token: never print it.
GameLogic = GameLogic or {}

function GameLogic.SDKCallBack(kind, payload)
  if kind ~= "LoginCallBack" then return end
  if payload:match('"status":"(%d+)"') == "1" then
    print("demo: logged in through the SDK")
    StartLevel()
    ConnectToGameServer()
  else
    print("demo: the SDK login did not succeed")
    GameHost.Util.QuitGame()
  end
end

---------------------------------------------------------------------------------
-- Login screen: a tween fills its progress (bar and title, in steps of 25%) before the
-- SDK login starts. Content without the UI package logs in at once.
local function ShowLoginProgress(done)
  GameHost.UIPackageHelper.AddPackage("HotUpdate")
  local view = UIKit.UIPackage.HasPackage("HotUpdate") and UIKit.UIPackage.CreateObject("HotUpdate", "HotUpdateUI")
  if not view then return done() end
  view.name = "Login"
  UIKit.UIRoot.AddChild(view)
  local title, bar = view:GetChild("title"), view:GetChild("ProgressBar_Update")
  local shown
  local progress = TweenUtils.TweenFloat(0, 100, 0.5, function(percent)
    bar.value = percent
    local step = math.floor(percent / 25) * 25
    if step ~= shown then
      shown = step
      title.text = "logging in " .. step .. "%"
    end
  end)
  TweenUtils.SetEase(progress, Tweening.Ease.OutQuad)
  TweenUtils.AddOnComplete(progress, function()
    UIKit.UIRoot.RemoveChild(view)
    done()
  end)
end

function Main()
  print("demo: Main ran on content " .. GameHost.AppConst.Version)
  ShowLoginProgress(function() GameHost.SDKManager.Instance:Login() end)
end
